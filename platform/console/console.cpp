/*
 * Writes formatted text straight to standard error and passes key tests and reads on to Console,
 * whose quiet and line-start flags it also uses.
 */
#include "platform/console/console.h"

#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/console/keyboard.h"

int _cprintf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return length;
    // vsnprintf returns the length it wanted: a text of 1500 characters gives 1500, but only 1023
    // and a zero fit.
    if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
    if (Console::IsQuiet()) return length;
    if (length > 0) Console::NoteLineEnd(text[length - 1] == '\n');
    for (int done = 0; done < length;) {
        ssize_t put = ::write(STDERR_FILENO, text + done, static_cast<size_t>(length - done));
        if (put <= 0) break;  // errors of console output are ignored
        done += static_cast<int>(put);
    }
    return length;
}

int _kbhit() { return Console::KeyWaiting() ? 1 : 0; }

int _getch() { return Console::ReadKey(); }
