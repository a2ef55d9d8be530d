// Tracked blocks from the process heap: the stand-in's side of RasEapFreeMemory.
#include "blocks.h"

#include <windows.h>

// Hands out zero-filled heap blocks and records each in a fixed table, so that BlockFree releases
// only pointers found there and BlocksOutstanding can count the rest. BlocksStart must come before
// any other call, since all of them take the lock.
enum { MAX_BLOCKS = 256 };

static CRITICAL_SECTION lock;
static void* liveBlocks[MAX_BLOCKS];

void BlocksStart() { InitializeCriticalSection(&lock); }
void BlocksStop() { DeleteCriticalSection(&lock); }

void* BlockAlloc(size_t size) {
  void* block = nullptr;
  EnterCriticalSection(&lock);
  for (int i = 0; i < MAX_BLOCKS; ++i) {
    if (liveBlocks[i] != nullptr) continue;
    block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size == 0 ? 1 : size);
    liveBlocks[i] = block;
    break;
  }
  LeaveCriticalSection(&lock);
  return block;
}

int BlockFree(void* block) {
  int known = 0;
  EnterCriticalSection(&lock);
  // Free slots hold null, so a null argument would match one of them without this test.
  for (int i = 0; block != nullptr && i < MAX_BLOCKS; ++i) {
    if (liveBlocks[i] != block) continue;
    liveBlocks[i] = nullptr;
    HeapFree(GetProcessHeap(), 0, block);
    known = 1;
    break;
  }
  LeaveCriticalSection(&lock);
  return known;
}

unsigned BlocksOutstanding() {
  unsigned count = 0;
  EnterCriticalSection(&lock);
  for (int i = 0; i < MAX_BLOCKS; ++i) count += liveBlocks[i] != nullptr;
  LeaveCriticalSection(&lock);
  return count;
}
