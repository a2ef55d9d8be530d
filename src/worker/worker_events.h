// The worker's six wait slots and the five named, manual-reset events in slots 1 to 5.
#pragma once

#include <windows.h>

enum WaitSlot {
  SLOT_QUIT = 0,
  SLOT_PIPE_CONNECT = 1,
  SLOT_PIPE_WRITE = 2,
  SLOT_PIPE_READ = 3,
  SLOT_GET_IDENTITY = 4,
  SLOT_BALLOON_HIDE = 5,
  WAIT_SLOT_COUNT = 6,
};

// Creates the five events in slot order with the events' DACL; the first failure leaves its
// slot null and the later ones untouched. 1 when all five exist.
int CreateWorkerEvents(HANDLE waitSlots[WAIT_SLOT_COUNT]);
