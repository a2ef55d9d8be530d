// The example of docs/protocol.md, run: the service stops while the example waits, before or
// after the program is up, and the example ends the program it started. The program is the
// tests' stand-in, which idles when started with the product's title.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/client_child.h"

extern "C" int AskIdentity(const wchar_t* exePath, HANDLE stopEvent, const uint8_t* connData, uint32_t connSize,
                           wchar_t* identity, size_t identityUnits);

namespace {

struct Stopper {
  HANDLE stop;
  int sawProgram;  // the program was up before the stop
};

DWORD WINAPI StopOnceTheProgramRuns(void* parameter) {
  Stopper* stopper = static_cast<Stopper*>(parameter);
  for (int i = 0; i < 500 && !stopper->sawProgram; ++i) {
    stopper->sawProgram = ClientChildrenRunning() == 1;
    if (!stopper->sawProgram) Sleep(20);
  }
  SetEvent(stopper->stop);
  return 0;
}

TEST(ClientExample, TheServiceStopsAndTheProgramIsEnded) {
  ASSERT_EQ(ClientChildrenRunning(), 0);
  const uint8_t data[] = {1, 2, 3, 4};
  for (int stopFirst : {1, 0}) {
    SCOPED_TRACE(stopFirst ? "stopped before the start" : "stopped while waiting");
    Stopper stopper = {CreateEventW(nullptr, TRUE, stopFirst, nullptr), 0};
    ASSERT_NE(stopper.stop, nullptr);
    HANDLE thread = stopFirst ? nullptr : CreateThread(nullptr, 0, StopOnceTheProgramRuns, &stopper, 0, nullptr);
    wchar_t identity[64] = L"untouched";
    EXPECT_EQ(AskIdentity(ClientChildPath().c_str(), stopper.stop, data, sizeof data, identity, 64), 0);
    if (thread != nullptr) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      EXPECT_EQ(stopper.sawProgram, 1);
    }
    EXPECT_STREQ(identity, L"untouched");
    EXPECT_EQ(ClientChildrenRunning(), 0);
    CloseHandle(stopper.stop);
  }
}

}  // namespace
