#include "platform/console/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace Console {
namespace {
volatile std::sig_atomic_t g_interrupts = 0;
bool g_started = false;
bool g_quiet = false;
bool g_terminalSaved = false;
termios g_savedTerminal;

void RestoreTerminal() {
    if (g_terminalSaved) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
}

void OnInterrupt(int) { g_interrupts = g_interrupts + 1; }
}  // namespace

void Start() {
    if (g_started) return;
    g_started = true;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
        termios raw = g_savedTerminal;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            g_terminalSaved = true;
            std::atexit(RestoreTerminal);
        }
    }
}

bool KeyWaiting() {
    Start();
    if (g_interrupts > 0) return true;
    if (!g_terminalSaved) return false;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN);
}

int ReadKey() {
    Start();
    if (g_interrupts > 0) {
        g_interrupts = g_interrupts - 1;
        return 3;
    }
    unsigned char key;
    return read(STDIN_FILENO, &key, 1) == 1 ? key : -1;
}

void SetQuiet(bool quiet) { g_quiet = quiet; }
bool IsQuiet() { return g_quiet; }

}  // namespace Console
