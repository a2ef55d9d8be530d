// Identity collection and the interactive dialog through the request's method table.
#include "eap/credential.h"

#include <string.h>

#include "common/diag.h"
#include "common/heap.h"
#include "common/text_buffer.h"
#include "eap/eap_method.h"
#include "eap/identity_line.h"

enum { ENTRY_NAME_UNITS = 132 };  // the wire field's size; at most 131 characters and a terminator

static void ReleaseBlock(BYTE** block, DWORD* size) {
  HeapRelease(*block);
  *block = nullptr;
  *size = 0;
}

// Our own copy of a block the method returned; null when memory runs out.
static BYTE* CopyBlock(const void* source, size_t size) {
  BYTE* copy = static_cast<BYTE*>(HeapAllocZeroed(size));
  if (copy != nullptr) memcpy(copy, source, size);
  return copy;
}

int CollectIdentity(PendingRequest* request) {
  int outcome = 0;
  EapMethodTable* table = request->methodTable;
  DWORD connDataSize = GetLe32(request->header.connDataSize);
  WCHAR entryName[ENTRY_NAME_UNITS] = {};
  TextBuffer entry;
  WCHAR line[IDENTITY_LINE_UNITS + 1];
  BYTE* userData = nullptr;  // the method's memory, handed back below
  DWORD userDataSize = 0;
  WCHAR* identity = nullptr;  // the method's memory, handed back below
  DWORD result = 0;
  size_t identityLength = 0;

  if (table == nullptr || table->getIdentityFn == nullptr) goto cleanup;
  if (request->connData == nullptr || connDataSize == 0) goto cleanup;
  DiagLine(L"About to call RasEapGetIdentity");

  // Byte for byte, as the C run time's default locale widens: no code page is applied. The
  // widening cannot fail, so the entry name is never null; an empty name stays an empty text.
  TextInit(&entry, entryName, ENTRY_NAME_UNITS);
  TextAppendWidened(&entry, request->header.connectionName, sizeof(request->header.connectionName));

  result = table->getIdentityFn(table->typeId, request->window, GetLe32(request->header.eapFlags),
                                nullptr /* pwszPhonebook */, entryName, request->connData, connDataSize,
                                nullptr /* pUserDataIn */, 0 /* dwSizeOfUserDataIn */, &userData, &userDataSize,
                                &identity);
  FormatIdentityResultLine(line, table->typeId, result, identity, userDataSize);
  DiagLine(line);

  // A block announced but not handed over counts as no user data.
  if (result != 0 || userDataSize == 0 || userData == nullptr) {
    DiagLine(L"<tray>Do not get user data");
    goto cleanup;
  }

  ReleaseBlock(&request->userDataOut, &request->userDataOutSize);
  request->userDataOut = CopyBlock(userData, userDataSize);
  if (request->userDataOut == nullptr) goto cleanup;
  request->userDataOutSize = userDataSize;

  HeapRelease(request->identity);
  request->identity = nullptr;
  request->identityLength = 0;
  // Success without an identity text is an empty identity: the user data is what the
  // service needs, and the identity reply carries an empty identity as it is.
  if (identity != nullptr) identityLength = wcslen(identity);
  request->identity = reinterpret_cast<WCHAR*>(CopyBlock(identity != nullptr ? identity : L"",
                                                         identityLength * sizeof(WCHAR)));
  if (request->identity == nullptr) goto cleanup;
  request->identityLength = static_cast<DWORD>(identityLength);
  outcome = 1;

cleanup:
  // Whatever the method returned goes back to the method, on every path.
  if (userData != nullptr && table->freeMemoryFn != nullptr) table->freeMemoryFn(userData);
  if (identity != nullptr && table->freeMemoryFn != nullptr) table->freeMemoryFn(reinterpret_cast<BYTE*>(identity));
  return outcome;
}

int RunInteractiveUi(PendingRequest* request) {
  int outcome = 0;
  EapMethodTable* table = request->methodTable;
  BYTE* output = nullptr;  // the method's memory, handed back below
  DWORD outputSize = 0;
  DWORD result = 0;

  if (table == nullptr || request->uiData == nullptr || table->invokeInteractiveUiFn == nullptr) goto cleanup;
  result = table->invokeInteractiveUiFn(table->typeId, request->window, request->uiData,
                                        GetLe32(request->header.uiDataSize), &output, &outputSize);
  if (result != 0 || outputSize == 0 || output == nullptr) goto cleanup;

  ReleaseBlock(&request->uiDataOut, &request->uiDataOutSize);
  request->uiDataOut = CopyBlock(output, outputSize);
  if (request->uiDataOut == nullptr) goto cleanup;
  request->uiDataOutSize = outputSize;
  outcome = 1;

cleanup:
  if (output != nullptr && table->freeMemoryFn != nullptr) table->freeMemoryFn(output);
  return outcome;
}
