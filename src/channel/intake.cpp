// Request intake on the worker thread: the splitter's requests become the pending request.
#include "channel/intake.h"

#include <stdint.h>
#include <string.h>

#include "channel/batch_split.h"
#include "common/diag.h"
#include "common/heap.h"
#include "common/tick.h"
#include "eap/eap_method.h"
#include "tray/notify_icon.h"
#include "worker/event_names.h"

// How the two accepted request types differ: their log line, which copy their input block
// goes to, and the wording of their first prompt.
struct AcceptKind {
  const wchar_t* line;
  int blockIsUiData;
  PromptWording wording;
};

static const AcceptKind identityKind = {L"<Veskel::tray> Got Identity request", 0, PROMPT_ENTER};
static const AcceptKind interactiveUiKind = {L"<Veskel::tray> Got Interactive UI request", 1,
                                             PROMPT_REENTER};

static void PromptUser(TrayRuntime* runtime, PendingRequest* record, PromptWording wording) {
  if (IsWindows2000()) {
    // No balloons there: the worker goes straight to the credential dialog.
    SignalNamedEvent(EVENT_GET_IDENTITY, L"Notify show identity");
  } else {
    ShowCredentialPrompt(runtime->window, record->header.connectionName, record->header.ssid,
                         GetLe32(record->header.ssidLength), wording);
  }
}

// Takes the request as the pending one (the one before is replaced without a reply), its
// prompt not yet shown. 1 when it became the pending request.
static int TakeRequest(TrayRuntime* runtime, const BYTE* request, const AcceptKind* kind) {
  PendingRequest* record = nullptr;
  BYTE* block = nullptr;
  InputBlock where = {0, 0};
  int result = 0;

  DiagLine(kind->line);
  // The request must begin inside the read buffer with its whole header; its block must lie
  // inside the request. Otherwise it is dropped like a request we had no memory for.
  const uintptr_t first = reinterpret_cast<uintptr_t>(runtime->readBuffer);
  const uintptr_t at = reinterpret_cast<uintptr_t>(request);
  if (at < first || at - first > PIPE_BUFFER_SIZE - HEADER_SIZE ||
      !LocateInputBlock(reinterpret_cast<const RequestHeader*>(request),
                        static_cast<uint32_t>(at - first), &where)) {
    DiagLine(L"<Veskel::tray> Request dropped: its data block lies outside it");
    goto cleanup;
  }

  record = static_cast<PendingRequest*>(HeapAllocZeroed(sizeof *record));
  if (record == nullptr) goto cleanup;
  record->window = runtime->window;
  memcpy(&record->header, request, HEADER_SIZE);
  record->methodTable =
      GetLe32(record->header.eapType) == EAP_TYPE_PEAP ? runtime->peapTable : runtime->tlsTable;
  if (where.size != 0) {
    block = static_cast<BYTE*>(HeapAllocZeroed(where.size));
    if (block == nullptr) goto cleanup;
    memcpy(block, request + where.start, where.size);
    if (kind->blockIsUiData) {
      record->uiData = block;
    } else {
      record->connData = block;
    }
    block = nullptr;  // the record owns it now
  }

  FreePendingRequest(runtime->pending);  // replaced: it gets no reply
  runtime->pending = record;
  record = nullptr;
  runtime->pending->arrivalTick = TickNow();
  runtime->pending->shownTick = runtime->pending->arrivalTick;
  result = 1;

cleanup:
  HeapRelease(block);
  FreePendingRequest(record);
  return result;
}

static void PromptPending(TrayRuntime* runtime, const AcceptKind* kind) {
  PromptUser(runtime, runtime->pending, kind->wording);
  runtime->pending->promptShown = TRUE;
}

static int AcceptRequest(TrayRuntime* runtime, const BYTE* request, const AcceptKind* kind) {
  if (!TakeRequest(runtime, request, kind)) return 0;
  PromptPending(runtime, kind);
  return 1;
}

int AcceptIdentityRequest(TrayRuntime* runtime, const BYTE* request) {
  return AcceptRequest(runtime, request, &identityKind);
}

int AcceptInteractiveUiRequest(TrayRuntime* runtime, const BYTE* request) {
  return AcceptRequest(runtime, request, &interactiveUiKind);
}

void FreePendingRequest(PendingRequest* request) {
  if (request == nullptr) return;
  HeapRelease(request->connData);
  request->connData = nullptr;
  HeapRelease(request->uiData);
  request->uiData = nullptr;
  HeapRelease(request->userDataOut);
  request->userDataOut = nullptr;
  HeapRelease(request->identity);
  request->identity = nullptr;
  HeapRelease(request->uiDataOut);
  request->uiDataOut = nullptr;
  HeapRelease(request);
}

// One read's intake: every request it accepts replaces the one before, and the prompt is
// shown once, at the end, for the one left pending (in the wording of its own kind). A read
// of tiny requests holds hundreds; a prompt for each, two calls of the shell, would stretch a
// turn of the worker far past any bound its reads keep, away from the quit and the click.
struct BatchIntake {
  TrayRuntime* runtime;
  const AcceptKind* lastAccepted;  // null while the read has accepted none
};

static void OnLine(void* context, const wchar_t* text) {
  (void)context;
  DiagLine(text);
}

static void TakeFromBatch(void* context, const uint8_t* request, const AcceptKind* kind) {
  BatchIntake* intake = static_cast<BatchIntake*>(context);
  ++intake->runtime->turnRequests;
  if (TakeRequest(intake->runtime, request, kind)) intake->lastAccepted = kind;
}

static void OnIdentityRequest(void* context, const uint8_t* request, uint32_t requestStart) {
  (void)requestStart;
  TakeFromBatch(context, request, &identityKind);
}

static void OnInteractiveUiRequest(void* context, const uint8_t* request, uint32_t requestStart) {
  (void)requestStart;
  TakeFromBatch(context, request, &interactiveUiKind);
}

int HandleRequestBatch(TrayRuntime* runtime) {
  BatchIntake intake = {runtime, nullptr};
  const BatchSink sink = {&intake, OnLine, OnIdentityRequest, OnInteractiveUiRequest};
  runtime->readCount = SplitRequestBatch(runtime->readBuffer, runtime->readCount, &sink);
  if (intake.lastAccepted != nullptr) PromptPending(runtime, intake.lastAccepted);
  return 1;
}
