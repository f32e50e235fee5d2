#pragma once
// The keyboard and the interrupt key behind _kbhit and _getch. While standard
// input is a terminal it is read in non-canonical mode without echo, and the
// terminal's settings come back on every way out. Ctrl-C (SIGINT) arrives as
// character 3.
namespace Console {

// Installs the SIGINT handler and, on a terminal, the key mode; idempotent.
void Start();
bool KeyWaiting();
int ReadKey();  // -1 when no key can be read

// Output to the console is dropped while quiet; keys are still looked at.
void SetQuiet(bool quiet);
bool IsQuiet();

}  // namespace Console
