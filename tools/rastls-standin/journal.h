// The call journal: one line of stable, machine-readable text per event, appended to the file
// that STANDIN_JOURNAL names and flushed line by line (the file is closed after each line).
//
// Lines (numbers decimal unless shown as 0x..., pointers as 0x%08lx or "(null)", byte blocks
// as SIZE:HEX with lower-case hex, texts quoted with \" \\ and \uXXXX escapes):
//   Attach variant=NAME
//   GetInfo type=T size=S result=R initialize=yes|no
//   Initialize type=T flag=0|1 result=R
//   GetIdentity type=T hwnd=P flags=0xF phonebook=TEXT entry=TEXT entrylen=N conn=BLOCK
//       userin=BLOCK result=R userdata=P size=N identity=P:TEXT     (identity=(null) if none)
//   InvokeInteractiveUI type=T hwnd=P context=BLOCK result=R output=P size=N
//   FreeMemory block=P known=0|1 outstanding=N
//   Detach outstanding=N
// A block whose pointer is null is written (null):SIZE.
#pragma once

#include <stddef.h>

struct JournalLine {
  char* text;
  size_t length;
  size_t capacity;
};

void JournalBegin(JournalLine* line, const char* event);
void JournalAppend(JournalLine* line, const char* text);
void JournalNumber(JournalLine* line, const char* key, long value);
void JournalHexNumber(JournalLine* line, const char* key, unsigned long value);
void JournalPointer(JournalLine* line, const char* key, const void* pointer);
// " key=SIZE:HEX", or " key=(null):SIZE".
void JournalBlock(JournalLine* line, const char* key, const unsigned char* bytes, unsigned long size);
// A quoted UTF-16 text, or (null).
void JournalText(JournalLine* line, const wchar_t* text);
// Appends the line to the journal file (when one is named) and releases it.
void JournalEnd(JournalLine* line);
