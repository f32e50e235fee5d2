#pragma once
// Console functions of the run-time library: unbuffered output to the console
// (standard error here), a key test that does not wait, and a key read that
// delivers Ctrl-C as character 3.

// Formatted text written straight to the console, unbuffered; errors ignored.
int _cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether a key press (or a Ctrl-C) is waiting; never waits.
int _kbhit();
// Reads one waiting key press without echo; Ctrl-C gives 3.
int _getch();
