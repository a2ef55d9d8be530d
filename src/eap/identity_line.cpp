// Composes the identity call's result line, cut to its bounded length.
#include "eap/identity_line.h"

#include "common/text_buffer.h"

// The fixed tag of the line's origin, kept as the line has always carried it.
static const int32_t IDENTITY_LINE_TAG = 1221;

size_t FormatIdentityResultLine(wchar_t* storage, uint32_t typeId, uint32_t result, const wchar_t* identity,
                                uint32_t userDataSize) {
  TextBuffer line;
  TextInit(&line, storage, IDENTITY_LINE_UNITS + 1);
  TextAppend(&line, L"<tray@");
  TextAppendSigned(&line, IDENTITY_LINE_TAG);
  TextAppend(&line, L"> RasEapGetIdentity for eap type ");
  TextAppendSigned(&line, static_cast<int32_t>(typeId));
  TextAppend(&line, L": Error code: ");
  TextAppendSigned(&line, static_cast<int32_t>(result));
  TextAppend(&line, L", Identity = ");
  TextAppend(&line, identity);  // null shows as the run time's "(null)"
  TextAppend(&line, L", pdwSizeOfUserDataOut=");
  TextAppendSigned(&line, static_cast<int32_t>(userDataSize));
  return line.length;
}
