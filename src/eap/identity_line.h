// The diagnostic line that reports what the method's identity call returned, composed without
// the platform so that its cutting and number formats are tested on every host.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Longest result line in UTF-16 units, terminator not counted; longer lines are cut.
enum { IDENTITY_LINE_UNITS = 255 };

// Writes the result line into `storage` (IDENTITY_LINE_UNITS + 1 units) and returns its length.
// The error code and the user data size appear as signed decimals, a null identity as "(null)".
size_t FormatIdentityResultLine(wchar_t* storage, uint32_t typeId, uint32_t result, const wchar_t* identity,
                                uint32_t userDataSize);
