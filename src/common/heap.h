// The program's own heap blocks: zero-filled allocation from the C run time's heap, and its
// release. Every block of ours comes from here, so that tests can make the N-th allocation
// fail and walk the clean-up paths (memory the EAP library returns never comes here).
#pragma once

#include <stddef.h>

// A zero-filled block of `size` bytes (at least one byte is allocated for 0), or null.
void* HeapAllocZeroed(size_t size);

// Releases a block from HeapAllocZeroed; null is ignored.
void HeapRelease(void* block);

// Test seam: the `nth` allocation from now fails (1 = the next one); 0 disarms it.
void HeapFailNth(unsigned nth);
