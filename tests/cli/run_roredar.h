#pragma once
// Runs the built roredar in a folder and collects what it printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

struct Ran {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// How roredar meets the terminal given as its standard input.
enum class Terminal { None, Foreground, Background };

// Runs roredar with args in folder; standard input is inputFd, or /dev/null;
// standard output is outputFd, or a file that out then holds; inChild runs
// in the child just before roredar starts.
// With a terminal, roredar runs in a session of its own that the terminal
// controls, in the foreground process group or in another one; a run that
// the terminal stops is killed and reports status -2.
inline Ran RunRoredar(const std::filesystem::path& folder, const std::vector<std::string>& args, int inputFd = -1,
                      Terminal terminal = Terminal::None, int outputFd = -1,
                      const std::function<void()>& inChild = {}) {
    const std::filesystem::path out = folder / ".stdout";
    const std::filesystem::path err = folder / ".stderr";
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int in = inputFd >= 0 ? inputFd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outputFd >= 0 ? outputFd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        if (terminal != Terminal::None) {
            setsid();
            ioctl(in, TIOCSCTTY, 0);
        }
        if (terminal == Terminal::Background) {
            pid_t job = fork();
            if (job > 0) {
                int status = 0;
                waitpid(job, &status, WUNTRACED);
                if (WIFSTOPPED(status)) {
                    kill(job, SIGKILL);
                    _exit(254);
                }
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 253);
            }
            setpgid(0, 0);  // a group of its own, not the terminal's foreground
        }
        std::vector<char*> argv{const_cast<char*>(ROREDAR_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (inChild) inChild();
        execv(ROREDAR_PATH, argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    Ran ran;
    if (WIFEXITED(wstatus))
        ran.status = WEXITSTATUS(wstatus) == 254 && terminal == Terminal::Background ? -2 : WEXITSTATUS(wstatus);
    ran.out = Slurp(out);
    ran.err = Slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return ran;
}

// Runs a bash command line in folder, with "roredar" the built program;
// the exit status (with pipefail: the first failure of a pipeline).
inline int RunShell(const std::filesystem::path& folder, const std::string& command) {
    const std::string line =
        "cd '" + folder.string() + "' && roredar() { '" + ROREDAR_PATH + "' \"$@\"; } && set -o pipefail && " + command;
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/bash", "bash", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}
