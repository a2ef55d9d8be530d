// For tests only: the library's system-call table, writable in the test build of the library
// (link veskel_client_seam instead of veskel_client). Put a stand-in into
// vc_internal::systemCalls before a call; put vc_internal::kSystemCalls back after it.
#pragma once

#ifndef VC_SYSTEM_SEAM
#error "vc_test_seam.h needs the test build of the library: link veskel_client_seam"
#endif

#include "vc_system.h"
