/* The round trip, on the client library alone: VcLaunchInSession, VcRoundTrip with the stop
 * event as its cancel event, the reply decoded, the program ended on every path where it might
 * still run. */
#include "rs_round_trip.h"

#include <stdio.h>
#include <string.h>

#include "veskel_client.h"
#include "veskel_client_win32.h"

/* After its reply the program removes its icon and ends on its own; longer than this, and it
 * is ended. Ending a program waits at most this long for it to go. */
#define RS_OWN_END_MS 10000
#define RS_END_WAIT_MS 3000

/* The EAP method's connection data for the fixed connection (our method takes any block). */
static const uint8_t rsConnectionData[] = {0x52, 0x45, 0x46, 0x01, 0x00, 0x00, 0x00, 0x10};
static const uint8_t rsSsid[] = RS_SSID;

/* `text` (the library's ASCII texts) widened into `out`. */
static void Widen(const char* text, wchar_t* out, size_t units) {
  size_t i = 0;
  for (; text[i] != '\0' && i + 1 < units; ++i) out[i] = (wchar_t)(unsigned char)text[i];
  out[i] = L'\0';
}

static void DescribeReply(const VcReply* reply, unsigned number, wchar_t* line, size_t lineUnits) {
  static wchar_t identity[VC_MESSAGE_MAX / 2];
  if (reply->kind == VC_REPLY_IDENTITY && VcCopyIdentity(reply, identity, VC_MESSAGE_MAX / 2) == VC_OK) {
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: identity reply, identity \"%ls\", %lu bytes of user data",
             number, identity, (unsigned long)reply->userDataSize);
  } else if (reply->kind == VC_REPLY_INTERACTIVE_UI) {
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: interactive-UI reply, %lu bytes", number,
             (unsigned long)reply->uiDataSize);
  } else {
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: failure reply", number);
  }
}

static void DescribeError(VcResult result, const VcReply* reply, DWORD lastError, unsigned number, wchar_t* line,
                          size_t lineUnits) {
  wchar_t text[128];
  if (result == VC_ERROR_CANCELLED) {
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: cancelled, the service stops", number);
  } else if (result == VC_ERROR_NO_USER) {
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: no user is logged on", number);
  } else if (result == VC_ERROR_MALFORMED_REPLY) {
    Widen(VcMalformedText(reply->malformed), text, sizeof text / sizeof text[0]);
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: malformed reply: %ls", number, text);
  } else {
    Widen(VcResultText(result), text, sizeof text / sizeof text[0]);
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: error: %ls (system error %lu)", number, text,
             (unsigned long)lastError);
  }
}

/* Appends what became of the program. */
static void AppendEnd(wchar_t* line, size_t lineUnits, const wchar_t* how) {
  const size_t used = wcslen(line);
  if (used < lineUnits) swprintf(line + used, lineUnits - used, L"; %ls", how);
}

/* The buffers are static: one thread runs the round trips, one after the other. */
int RsRoundTrip(const wchar_t* programPath, HANDLE cancel, unsigned number, wchar_t* line, size_t lineUnits) {
  static uint8_t request[VC_MESSAGE_MAX];
  VcRequestFields fields;
  VcRoundTripOptions options;
  VcReply reply;
  VcProcess process;
  uint32_t requestLength = 0, received = 0;
  DWORD lastError = 0, endError = 0;
  VcResult result;
  int answered = 0;

  memset(&fields, 0, sizeof fields);
  memset(&options, 0, sizeof options);
  memset(&reply, 0, sizeof reply);
  process.handle = NULL;
  process.id = 0;
  fields.opaqueA = number; /* our tags, echoed by the reply */
  fields.opaqueB = GetTickCount();
  fields.eapType = VC_EAP_TYPE_PEAP;
  fields.connectionName = RS_CONNECTION_NAME;
  fields.ssid = rsSsid;
  fields.ssidLength = sizeof rsSsid - 1; /* without the literal's NUL */
  fields.data = rsConnectionData;
  fields.dataSize = sizeof rsConnectionData;

  result = VcBuildIdentityRequest(&fields, request, sizeof request, &requestLength);
  if (result == VC_OK)
    result = VcLaunchInSession(programPath, VC_PROGRAM_TITLE, VC_SESSION_ACTIVE_CONSOLE, &process, &lastError);
  if (result == VC_OK) {
    static uint8_t buffer[VC_MESSAGE_MAX];
    options.process = process.handle;
    options.processId = process.id;
    options.cancelEvent = cancel;
    result = VcRoundTrip(&options, request, requestLength, buffer, sizeof buffer, &received, &reply, &lastError);
  }
  if (result == VC_OK) {
    answered = 1;
    DescribeReply(&reply, number, line, lineUnits);
  } else {
    DescribeError(result, &reply, lastError, number, line, lineUnits);
  }

  if (process.handle != NULL) {
    HANDLE slots[2];
    DWORD ended = WAIT_TIMEOUT;
    slots[0] = process.handle;
    slots[1] = cancel;
    ended = answered ? WaitForMultipleObjects(2, slots, FALSE, RS_OWN_END_MS) : WaitForSingleObject(process.handle, 0);
    if (ended == WAIT_OBJECT_0) {
      VcProcessClose(&process);
      AppendEnd(line, lineUnits, L"the program ended on its own");
    } else if (VcProcessEnd(&process, RS_END_WAIT_MS, &endError) == VC_OK) {
      AppendEnd(line, lineUnits, L"the program was ended");
    } else {
      VcProcessClose(&process);
      AppendEnd(line, lineUnits, L"ending the program failed");
    }
  }
  return answered;
}
