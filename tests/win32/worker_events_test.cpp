// The worker's five named events: created in slot order, manual-reset, not signalled, not
// inheritable, with the events' DACL; a failure stops the sequence at its slot.
//
// Wine 8 stores the generic masks as given, Windows maps them to event rights: either is
// accepted. Wine's owner query reports no owner, so the DACL there starts with Administrators.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/diag_capture.h"
#include "support/object_dacl.h"
#include "worker/event_names.h"
#include "worker/object_security.h"
#include "worker/security_api.h"
#include "worker/worker_events.h"

namespace {

const wchar_t* const kNames[WAIT_SLOT_COUNT] = {nullptr, EVENT_PIPE_CONNECT, EVENT_PIPE_WRITE,
                                                EVENT_PIPE_READ, EVENT_GET_IDENTITY, EVENT_BALLOON_HIDE};

// Marks a slot that the operation must not touch.
HANDLE Untouched(int slot) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7770 + slot)); }

class WorkerEvents : public ::testing::Test {
 protected:
  void SetUp() override { DiagCaptureStart(); }
  void TearDown() override {
    SecurityFailNth(0);
    DiagCaptureStop();
    for (int slot = SLOT_PIPE_CONNECT; slot < WAIT_SLOT_COUNT; ++slot) {
      if (slots[slot] != nullptr && slots[slot] != Untouched(slot)) CloseHandle(slots[slot]);
    }
    if (squatter != nullptr) CloseHandle(squatter);
  }

  HANDLE slots[WAIT_SLOT_COUNT] = {};
  HANDLE squatter = nullptr;
};

TEST_F(WorkerEvents, AllFiveAreCreatedInSlotOrder) {
  slots[SLOT_QUIT] = Untouched(SLOT_QUIT);
  ASSERT_EQ(CreateWorkerEvents(slots), 1);
  EXPECT_EQ(slots[SLOT_QUIT], Untouched(SLOT_QUIT));
  const std::vector<ExpectedEntry> expected = ExpectedObjectDacl(0xC0100000 /* GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE */, kEventMapping);
  for (int slot = SLOT_PIPE_CONNECT; slot < WAIT_SLOT_COUNT; ++slot) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    ASSERT_NE(slots[slot], nullptr);
    DWORD flags = HANDLE_FLAG_INHERIT;
    ASSERT_TRUE(GetHandleInformation(slots[slot], &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);

    EXPECT_EQ(WaitForSingleObject(slots[slot], 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "created signalled";
    // The slot's event is the one of that name: an opener elsewhere reaches it.
    HANDLE opened = OpenEventW(EVENT_OPEN_ACCESS, FALSE, kNames[slot]);
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(SetEvent(opened));
    CloseHandle(opened);
    EXPECT_EQ(WaitForSingleObject(slots[slot], 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(slots[slot], 0), WAIT_OBJECT_0) << "reset itself";

    DWORD error = 1;
    BOOL present = FALSE;
    const std::vector<DaclEntry> dacl = ReadObjectDacl(slots[slot], &error, &present);
    ASSERT_EQ(error, 0u);
    EXPECT_TRUE(present);
    EXPECT_EQ(CompareDacl(dacl, expected), "");
  }
  EXPECT_TRUE(DiagCapturedLines().empty());
}

TEST_F(WorkerEvents, ANameTakenByAnotherKindOfObjectStopsAtItsSlot) {
  squatter = CreateMutexW(nullptr, FALSE, EVENT_PIPE_READ);
  ASSERT_NE(squatter, nullptr);
  slots[SLOT_GET_IDENTITY] = Untouched(SLOT_GET_IDENTITY);
  slots[SLOT_BALLOON_HIDE] = Untouched(SLOT_BALLOON_HIDE);
  EXPECT_EQ(CreateWorkerEvents(slots), 0);
  EXPECT_NE(slots[SLOT_PIPE_CONNECT], nullptr);
  EXPECT_NE(slots[SLOT_PIPE_WRITE], nullptr);
  EXPECT_EQ(slots[SLOT_PIPE_READ], nullptr);
  EXPECT_EQ(slots[SLOT_GET_IDENTITY], Untouched(SLOT_GET_IDENTITY));
  EXPECT_EQ(slots[SLOT_BALLOON_HIDE], Untouched(SLOT_BALLOON_HIDE));
  HANDLE later = OpenEventW(EVENT_OPEN_ACCESS, FALSE, EVENT_GET_IDENTITY);
  EXPECT_EQ(later, nullptr) << "an event after the failing one was created";
  if (later != nullptr) CloseHandle(later);
  EXPECT_TRUE(DiagCapturedLines().empty());
}

TEST_F(WorkerEvents, AFailedOwnerQueryCreatesNoEvent) {
  SecurityFailNth(1);  // the owner query is the build's first step
  EXPECT_EQ(CreateWorkerEvents(slots), 0);
  for (int slot = SLOT_PIPE_CONNECT; slot < WAIT_SLOT_COUNT; ++slot) {
    EXPECT_EQ(slots[slot], nullptr) << "slot " << slot;
    HANDLE opened = OpenEventW(EVENT_OPEN_ACCESS, FALSE, kNames[slot]);
    EXPECT_EQ(opened, nullptr) << "created anyway: slot " << slot;
    if (opened != nullptr) CloseHandle(opened);
  }
  ASSERT_EQ(DiagCapturedLines().size(), 1u);
  EXPECT_EQ(DiagCapturedLines()[0][0], L'\n');
}

}  // namespace
