#pragma once
// The signals that ask a run to stop: SIGINT (Ctrl-C), SIGTERM, SIGHUP and
// SIGQUIT. The first one is only noted, so that the work stops at its next
// look and says so; the run then ends by that same signal, its default
// action, as shells expect of a program they interrupt (a loop stops, $? is
// 128 + the signal). A second one, or a run that has not stopped within
// StopGraceSeconds, ends at once the same way. Whichever way, pending
// temporary files are removed and the terminal's settings come back first.
namespace Console {

inline constexpr unsigned StopGraceSeconds = 2;

// Catches the four signals, each unless it was ignored at start (nohup,
// trap '' HUP): an ignored signal stays ignored. SIGPIPE is ignored. Once a
// stop is asked, no replacement file is committed. Idempotent.
void HandleTerminationSignals();
// Catches SIGINT alone, for the console reporter's Ctrl-C key (unless ignored
// at start); idempotent.
void CatchInterrupt();

// The signal that asked to stop; 0 while none did. It stays asked.
int StopSignal();

// The line written when a run ends at once from a signal handler (which
// cannot build it then), unless NoteAbortWritten said it was written.
void SetAbortLine(const char* line);
void NoteAbortWritten();
bool AbortWritten();

// Removes pending temporary files, restores the terminal and ends the
// process by StopSignal() with its default action. Only when one was asked.
[[noreturn]] void EndByStopSignal();

// Waits until fd has data (or its end) to read: true; false when a stop is
// asked meanwhile or before. A read then does not wait.
bool WaitForInput(int fd);

// For the keyboard: Ctrl-C presses not yet read as a key.
bool InterruptKeyWaiting();
bool TakeInterruptKey();
// For the keyboard: the terminal's settings to restore on every way out.
void SaveTerminalToRestore(int fd);
void RestoreTerminal();

}  // namespace Console
