// Zero-filled heap blocks from the C run time, with a failure seam for tests.
#include "common/heap.h"

#include <stdlib.h>

static unsigned failCountdown;

void* HeapAllocZeroed(size_t size) {
  if (failCountdown != 0 && --failCountdown == 0) return nullptr;
  return calloc(size == 0 ? 1 : size, 1);
}

void HeapRelease(void* block) { free(block); }

void HeapFailNth(unsigned nth) { failCountdown = nth; }
