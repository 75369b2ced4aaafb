// Text files shared with the BBS and the other nodes: the run-time's text-file interface with
// its device hooks replaced, so every open, read, write and close goes through the DOS layer
// (deny-none sharing, retries, the DOS error line). Bind with ASSIGNTEXT, then use Reset,
// Rewrite, Append, Read/ReadLn, Write/WriteLn, Eof, Close and IOResult as for any text file.
#pragma once

#include "rtl/textfile.h"
#include "support/mdosio.h"

void ASSIGNTEXT(TEXTFILE& f, const DOS_FILENAME& filename);

// The hooks. TEXT_OPEN's result is the open's I/O result (2 for a missing file, 65535 after a
// reported error); the others answer 0.
int TEXT_OPEN(TEXTFILE& f);
int TEXT_READ(TEXTFILE& f);
int TEXT_WRITE(TEXTFILE& f);
int TEXT_CLOSE(TEXTFILE& f);
// The flush hook: text reaches the file in 128-byte pieces and at close.
int DO_NOTHING(TEXTFILE& f);

void INIT_OPENSHARE();
