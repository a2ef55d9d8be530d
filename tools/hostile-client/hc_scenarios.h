// The hostile client's scenarios, one entry each; every one reports through HcSay/HcFail and
// leaves no program of ours running.
#pragma once

#include "hc_common.h"

// Seeded hostile batches, then one good request and a click (hc_fuzz.cpp).
void HcRunFuzz(HcRun* run);

// One of the worker's event names taken before start-up: by a mutex (the program must end on
// its own), or by a signalled event of someone else's (hc_faults.cpp).
void HcRunSquatEvent(HcRun* run, const wchar_t* name, int asSignalledEvent);
// The pipe name taken by a one-instance squatter: the program runs without a pipe; a click or
// the menu's Exit still ends it.
void HcRunSquatPipe(HcRun* run);
// The client goes while its reply is due: "before-click", "after-click", "during-dialog" (the
// reply is written to a client that has gone, kept for one that comes again, and nobody
// does: the program ends at the close bound) or "unread-reply".
void HcRunVanish(HcRun* run, const char* mode);
// After the reply to one request (identity, or interactive UI with `interactive` 1), the click
// event set and the click posted again and again until the program has ended: the stand-in's
// journal must show one method call, and no byte may follow the one reply (hc_repeat.cpp).
void HcRunClicksAfterAnswer(HcRun* run, int interactive);
// Where the system reports Windows 2000 (the request is answered without a click): after the
// identity reply, a second request (an identity one, or with `otherType` 1 an interactive-UI
// one) written at once on the same connection, then the click event set and the click posted
// until the program has ended. One method call in the journal, no byte after the reply, and
// the program gone within 15 s of it (hc_repeat.cpp).
void HcRunLateRequest(HcRun* run, int otherType);
// After the reply to one identity request, messages sent to the tray window from four threads
// without waiting (SendNotifyMessageW) and from one with a time-out (SendMessageTimeoutW), and
// posted from another, for 20 s or until the program has gone: it must end within 10 s of the
// reply all the same. Under our debugger, or with `plain` 1 without one (hc_messages.cpp).
void HcRunMessagesAfterAnswer(HcRun* run, int plain);
// Full 4096-byte batches from the seed, written back to back for 30 s with several writes in
// flight, and the menu's Exit after 1 s: the program must end within 2 s of the Exit, and every
// read it took must be the next batch, handled as the oracle says (hc_flood.cpp).
// With `tiny` 1 the batches are tiny requests back to back (HcMakeTinyBatch); with `click` 1
// a click instead of the Exit, whose reply must come as soon and answer the request the oracle
// says was pending when the click was served.
void HcRunFlood(HcRun* run, int tiny, int click);
// Start-up against whatever EAP library the prefix holds: with `expectWindow` 0 the program
// must end at once without a window; with 1 it must run until the menu's Exit. The journal
// must then hold exactly `journal` (empty: no journal at all).
void HcRunStartup(HcRun* run, int expectWindow, const std::vector<std::string>& journal);
