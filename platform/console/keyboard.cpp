#include "platform/console/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace Console {
namespace {
bool g_started = false;
bool g_keyMode = false;
bool g_quiet = false;
bool g_atLineStart = true;

// A background job that changed its terminal's settings would be stopped.
bool InForeground() {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground == -1 || foreground == getpgrp();
}
}  // namespace

void Start() {
    if (g_started) return;
    g_started = true;
    CatchInterrupt();
    termios raw;
    if (!isatty(STDIN_FILENO) || !InForeground() || tcgetattr(STDIN_FILENO, &raw) != 0) return;
    SaveTerminalToRestore(STDIN_FILENO);
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    g_keyMode = true;
    std::atexit(RestoreTerminal);
}

bool KeyWaiting() {
    Start();
    if (InterruptKeyWaiting()) return true;
    if (!g_keyMode) return false;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN);
}

int ReadKey() {
    Start();
    if (TakeInterruptKey()) return 3;
    unsigned char key;
    return read(STDIN_FILENO, &key, 1) == 1 ? key : -1;
}

bool AtLineStart() { return g_atLineStart; }
void NoteLineEnd(bool atLineStart) { g_atLineStart = atLineStart; }

void SetQuiet(bool quiet) { g_quiet = quiet; }
bool IsQuiet() { return g_quiet; }

}  // namespace Console
