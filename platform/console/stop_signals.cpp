#include "platform/console/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "platform/console/keyboard.h"
#include "platform/file/pending_files.h"

namespace Console {
namespace {
volatile std::sig_atomic_t g_stopSignal = 0;
volatile std::sig_atomic_t g_interruptKeys = 0;  // Ctrl-C not yet read as a key
volatile std::sig_atomic_t g_interrupts = 0;     // Ctrl-C received in all
volatile std::sig_atomic_t g_abortWritten = 0;
volatile std::sig_atomic_t g_graceArmed = 0;
bool g_terminationHandled = false;
bool g_interruptCaught = false;
const char* g_abortLine = nullptr;
// Written to from the handler, so that a wait for input wakes up.
int g_wakeRead = -1;
int g_wakeWrite = -1;

volatile std::sig_atomic_t g_terminalSaved = 0;
int g_terminalFd = -1;
termios g_savedTerminal;

// Only async-signal-safe calls from here to the end of the namespace.
void WriteAll(const char* text) {
    for (size_t done = 0, length = std::strlen(text); done < length;) {
        const ssize_t put = ::write(STDERR_FILENO, text + done, length - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<size_t>(put);
    }
}

[[noreturn]] void EndBy(int sig) {
    PendingFiles::RemoveAll();
    RestoreTerminal();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // a signal whose default action does not end the process
}

[[noreturn]] void EndAtOnce(int sig) {
    if (g_abortLine && !g_abortWritten) {
        if (!AtLineStart()) WriteAll("\r\n");  // not over a bar left open
        WriteAll(g_abortLine);
    }
    g_abortWritten = 1;
    EndBy(sig);
}

void OnGraceOver(int) { EndAtOnce(g_stopSignal); }

void OnStopSignal(int sig) {
    const int savedErrno = errno;
    if (sig == SIGINT) {
        g_interruptKeys = g_interruptKeys + 1;
        g_interrupts = g_interrupts + 1;
    }
    // For the keyboard alone, the first Ctrl-C is a key and the second ends the run.
    if (g_terminationHandled ? g_stopSignal != 0 : g_interrupts >= 2) EndAtOnce(sig);
    if (g_stopSignal == 0) g_stopSignal = sig;
    if (g_terminationHandled && !g_graceArmed) {
        g_graceArmed = 1;
        struct sigaction action = {};
        action.sa_handler = OnGraceOver;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        alarm(StopGraceSeconds);
    }
    if (g_wakeWrite >= 0) {
        const char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(g_wakeWrite, &byte, 1);
    }
    errno = savedErrno;
}

// Calls restart: only waits for input (which poll makes) look at the signal.
void Catch(int sig) {
    struct sigaction current = {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void OpenWakePipe() {
    if (g_wakeRead >= 0) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // waits then only see the flag
    g_wakeRead = ends[0];
    g_wakeWrite = ends[1];
}
}  // namespace

void RestoreTerminal() {
    if (!g_terminalSaved) return;
    // Moved to the background meanwhile: restoring must not stop the process.
    struct sigaction ignore = {}, saved;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &saved);
    tcsetattr(g_terminalFd, TCSANOW, &g_savedTerminal);
    sigaction(SIGTTOU, &saved, nullptr);
}

void SaveTerminalToRestore(int fd) {
    if (tcgetattr(fd, &g_savedTerminal) != 0) return;
    g_terminalFd = fd;
    g_terminalSaved = 1;
}

void CatchInterrupt() {
    if (g_interruptCaught) return;
    g_interruptCaught = true;
    OpenWakePipe();
    Catch(SIGINT);
}

void HandleTerminationSignals() {
    if (g_terminationHandled) return;
    OpenWakePipe();
    g_terminationHandled = true;
    g_interruptCaught = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) Catch(sig);
    std::signal(SIGPIPE, SIG_IGN);
    PendingFiles::SetStopAsked([] { return g_stopSignal != 0; });
}

int StopSignal() { return g_stopSignal; }

void SetAbortLine(const char* line) { g_abortLine = line; }
void NoteAbortWritten() { g_abortWritten = 1; }
bool AbortWritten() { return g_abortWritten != 0; }

void EndByStopSignal() {
    g_abortWritten = 1;
    EndBy(g_stopSignal != 0 ? g_stopSignal : SIGTERM);
}

bool WaitForInput(int fd) {
    for (;;) {
        if (g_stopSignal != 0) return false;
        pollfd waits[2] = {{fd, POLLIN, 0}, {g_wakeRead, POLLIN, 0}};
        const int ready = ::poll(waits, g_wakeRead >= 0 ? 2 : 1, -1);
        if (g_stopSignal != 0) return false;
        if (ready < 0 && errno != EINTR && errno != EAGAIN) return true;  // the read tells what is wrong
        if (ready > 0 && waits[0].revents != 0) return true;
    }
}

bool InterruptKeyWaiting() { return g_interruptKeys > 0; }

bool TakeInterruptKey() {
    if (g_interruptKeys == 0) return false;
    g_interruptKeys = g_interruptKeys - 1;
    return true;
}

}  // namespace Console
