#pragma once
// The keyboard and the interrupt key behind _kbhit and _getch. While standard
// input is a terminal it is read in non-canonical mode without echo, and the
// terminal's settings come back on every way out. Ctrl-C (SIGINT) arrives as
// character 3; a second one ends the process at once (stop_signals.h).
#include "platform/console/stop_signals.h"

namespace Console {

// Catches SIGINT and, on a terminal, sets the key mode; idempotent.
void Start();
bool KeyWaiting();
int ReadKey();  // -1 when no key can be read

// Output to the console is dropped while quiet; keys are still looked at.
void SetQuiet(bool quiet);
bool IsQuiet();

// Whether console output stands at the start of a line (no bar left open).
bool AtLineStart();
void NoteLineEnd(bool atLineStart);

}  // namespace Console
