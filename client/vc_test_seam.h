// For tests only: the library's system-call table, writable in the test build of the library
// (link veskel_client_seam, which defines VC_SYSTEM_SEAM for its users, instead of
// veskel_client). Put a stand-in into vc_internal::systemCalls before a call; put
// vc_internal::kSystemCalls back after it. Without the test build the table is const and
// kSystemCalls undeclared, so a test that writes to it does not compile.
#pragma once

#include "vc_system.h"
