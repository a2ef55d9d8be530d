// Creates the worker's five named, manual-reset events in wait slots 1 to 5.
#include "worker/worker_events.h"

#include "worker/event_names.h"
#include "worker/object_security.h"

static const wchar_t* const kEventNames[WAIT_SLOT_COUNT] = {
    nullptr,  // SLOT_QUIT: the unnamed quit event, filled by the worker
    EVENT_PIPE_CONNECT, EVENT_PIPE_WRITE, EVENT_PIPE_READ, EVENT_GET_IDENTITY, EVENT_BALLOON_HIDE,
};

int CreateWorkerEvents(HANDLE waitSlots[WAIT_SLOT_COUNT]) {
  ObjectSecurity security;
  SECURITY_ATTRIBUTES attributes = {};
  int created = 0;
  if (BuildObjectSecurity(ACCESS_EVENTS_LOCAL_SYSTEM, &security) != 0) goto cleanup;

  ObjectSecurityAttributes(&security, &attributes);
  for (int slot = SLOT_PIPE_CONNECT; slot < WAIT_SLOT_COUNT; ++slot) {
    waitSlots[slot] = CreateEventW(&attributes, TRUE /* manual reset */, FALSE /* not signalled */,
                                   kEventNames[slot]);
    if (waitSlots[slot] == nullptr) break;  // the later slots stay as they are
    ++created;
  }

cleanup:
  FreeObjectSecurity(&security);
  return created == WAIT_SLOT_COUNT - 1 ? 1 : 0;
}
