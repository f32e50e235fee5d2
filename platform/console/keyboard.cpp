/*
 * Presents typed keys and Ctrl-C as one source of key presses, and restores the terminal at exit
 * or when a signal ends the process. The interrupt handler raises counters, which KeyWaiting and
 * ReadKey look at before the terminal. Both call Start, which switches the terminal to single keys
 * on first use; RestoreTerminal does nothing until that has succeeded.
 */
#include "platform/console/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "platform/file/pending_files.h"

namespace Console {
namespace {
volatile std::sig_atomic_t g_interrupts = 0;  // Ctrl-C not yet read as a key
volatile std::sig_atomic_t g_received = 0;    // Ctrl-C received in all
bool g_started = false;
bool g_interruptsCaught = false;
bool g_quiet = false;
bool g_atLineStart = true;
volatile std::sig_atomic_t g_terminalSaved = 0;
termios g_savedTerminal;

void RestoreTerminal() {
    if (!g_terminalSaved) return;
    // Moved to the background meanwhile: restoring must not stop the process.
    struct sigaction ignore = {}, saved;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &saved);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    sigaction(SIGTTOU, &saved, nullptr);
}

// A background job that changed its terminal's settings would be stopped.
bool InForeground() {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    // A result of -1 means that no foreground group could be found, and counts as foreground.
    return foreground == -1 || foreground == getpgrp();
}

// Only async-signal-safe calls from here on.
[[noreturn]] void EndAtOnce() {
    // _exit skips the exit handlers, so both cleanups are called by hand.
    PendingFiles::RemoveAll();
    RestoreTerminal();
    _exit(SignalExitStatus);
}

void OnInterrupt(int) {
    g_received = g_received + 1;
    // g_received never goes down, so a second Ctrl-C ends the process even if the first was
    // already read as a key.
    if (g_received >= 2) EndAtOnce();
    g_interrupts = g_interrupts + 1;
}

void OnTermination(int) { EndAtOnce(); }

void Catch(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    // A read or write interrupted by Ctrl-C is resumed instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}
}  // namespace

void StartInterrupts() {
    if (g_interruptsCaught) return;
    g_interruptsCaught = true;
    Catch(SIGINT, OnInterrupt);
}

// Uses up one Ctrl-C without changing the terminal's settings.
bool TakeInterrupt() {
    StartInterrupts();
    if (g_interrupts == 0) return false;
    g_interrupts = g_interrupts - 1;
    return true;
}

void Start() {
    if (g_started) return;
    g_started = true;
    StartInterrupts();
    if (isatty(STDIN_FILENO) && InForeground() && tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
        termios raw = g_savedTerminal;
        // ISIG is left as it was, so Ctrl-C can still arrive as a signal.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            // Set last, so that a signal handler cannot restore settings that were never saved.
            g_terminalSaved = 1;
            std::atexit(RestoreTerminal);
        }
    }
}

void HandleTerminationSignals() {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) Catch(sig, OnTermination);
    // Writing to a closed pipe then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    StartInterrupts();
}

bool KeyWaiting() {
    Start();
    if (g_interrupts > 0) return true;
    // Input from a pipe or file is never reported as a key.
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
    // The unsigned type keeps byte 255 apart from -1, which stands for end of input or an error.
    return read(STDIN_FILENO, &key, 1) == 1 ? key : -1;
}

bool AtLineStart() { return g_atLineStart; }
void NoteLineEnd(bool atLineStart) { g_atLineStart = atLineStart; }

void SetQuiet(bool quiet) { g_quiet = quiet; }
bool IsQuiet() { return g_quiet; }

}  // namespace Console
