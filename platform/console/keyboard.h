#pragma once
// The keyboard and the interrupt key behind _kbhit and _getch. While standard
// input is a terminal it is read in non-canonical mode without echo, and the
// terminal's settings come back on every way out. Ctrl-C (SIGINT) arrives as
// character 3; a second one ends the process at once.
namespace Console {

// Installs the SIGINT handler and, on a terminal, the key mode; idempotent.
void Start();
// Installs the SIGINT handler alone: the terminal is left as it is; idempotent.
void StartInterrupts();
// Whether a Ctrl-C arrived that no one took yet; takes it. Reads no key.
bool TakeInterrupt();
// For programs run from a shell: StartInterrupts, and SIGTERM, SIGHUP and
// SIGQUIT (and a second Ctrl-C) remove pending temporary files, restore the
// terminal if Start changed it, and end the process with status 255.
// SIGPIPE is ignored.
void HandleTerminationSignals();
bool KeyWaiting();
int ReadKey();  // -1 when no key can be read

// Output to the console is dropped while quiet; keys are still looked at.
void SetQuiet(bool quiet);
bool IsQuiet();

// Whether console output stands at the start of a line (no bar left open).
bool AtLineStart();
void NoteLineEnd(bool atLineStart);

// Status of a process ended by a fatal signal.
inline constexpr int SignalExitStatus = 255;

}  // namespace Console
