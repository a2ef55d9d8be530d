// The memory the stand-in hands out: tracked, so that every block a caller never handed back
// can be counted when the library is unloaded.
#pragma once

#include <stddef.h>

void BlocksStart();
void BlocksStop();
// A zero-filled block of at least one byte, or null.
void* BlockAlloc(size_t size);
// 1 and the block released when it is ours and still out; 0 (nothing released) otherwise.
int BlockFree(void* block);
unsigned BlocksOutstanding();
