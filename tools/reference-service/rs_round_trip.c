/* The round trip, on the client library alone: VcAsk with the stop event as its cancel event,
 * an earlier run of the program ended and asked once more, the reply decoded. VcAsk leaves
 * nothing running on any path. */
#include "rs_round_trip.h"

#include <stdio.h>
#include <string.h>

#include "rs_report.h"
#include "veskel_client.h"
#include "veskel_client_win32.h"

/* Ending an earlier run waits at most this long for it to go. */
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
  wchar_t text[256];
  wchar_t why[RS_SYSTEM_TEXT_UNITS];
  if (result == VC_ERROR_CANCELLED) {
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: cancelled, the service stops; the program was ended",
             number);
  } else if (result == VC_ERROR_NO_USER) {
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: no user is signed in and active", number);
  } else if (result == VC_ERROR_MALFORMED_REPLY) {
    Widen(VcMalformedText(reply->malformed), text, sizeof text / sizeof text[0]);
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: malformed reply: %ls", number, text);
  } else if (result == VC_ERROR_SYSTEM) {
    Widen(VcResultText(result), text, sizeof text / sizeof text[0]);
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: error %d: %ls (system error %ls)", number, (int)result,
             text, RsSystemText(lastError, why, RS_SYSTEM_TEXT_UNITS));
  } else {
    Widen(VcResultText(result), text, sizeof text / sizeof text[0]);
    swprintf(line, lineUnits, RS_LINE_PREFIX L"round trip %u: error %d: %ls", number, (int)result, text);
  }
}

/* The buffers are static: one thread runs the round trips, one after the other. */
int RsRoundTrip(const wchar_t* programPath, HANDLE cancel, unsigned number, wchar_t* line, size_t lineUnits) {
  static uint8_t request[VC_MESSAGE_MAX];
  static uint8_t buffer[VC_MESSAGE_MAX];
  VcRequestFields fields;
  VcAskOptions options;
  VcReply reply;
  VcProcess earlier;
  uint32_t requestLength = 0;
  DWORD lastError = 0, endError = 0;
  VcResult result;

  memset(&fields, 0, sizeof fields);
  memset(&options, 0, sizeof options);
  memset(&reply, 0, sizeof reply);
  earlier.handle = NULL;
  earlier.id = 0;
  fields.opaqueA = number; /* our tags, echoed by the reply */
  fields.opaqueB = GetTickCount();
  fields.eapType = VC_EAP_TYPE_PEAP;
  fields.connectionName = RS_CONNECTION_NAME;
  fields.ssid = rsSsid;
  fields.ssidLength = sizeof rsSsid - 1; /* without the literal's NUL */
  fields.data = rsConnectionData;
  fields.dataSize = sizeof rsConnectionData;
  options.cancelEvent = cancel;
  options.earlierRun = &earlier;

  result = VcBuildIdentityRequest(&fields, request, sizeof request, &requestLength);
  if (result == VC_OK)
    result = VcAsk(programPath, VC_SESSION_ACTIVE_USER, &options, request, requestLength, buffer, sizeof buffer,
                   &reply, &lastError);
  /* The program left running by an earlier round trip of ours (a crash of the service, say). */
  if (result == VC_ERROR_EARLIER_RUN && VcProcessEnd(&earlier, RS_END_WAIT_MS, &endError) == VC_OK)
    result = VcAsk(programPath, VC_SESSION_ACTIVE_USER, &options, request, requestLength, buffer, sizeof buffer,
                   &reply, &lastError);
  VcProcessClose(&earlier);
  if (result == VC_OK) {
    DescribeReply(&reply, number, line, lineUnits);
  } else {
    DescribeError(result, &reply, lastError, number, line, lineUnits);
  }
  return result == VC_OK;
}
