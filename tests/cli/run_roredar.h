#pragma once
// Runs the built roredar in a folder and collects what it printed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// Runs roredar with args in folder; standard input is inputFd, or /dev/null.
inline Ran RunRoredar(const std::filesystem::path& folder, const std::vector<std::string>& args, int inputFd = -1) {
    const std::filesystem::path out = folder / ".stdout";
    const std::filesystem::path err = folder / ".stderr";
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int in = inputFd >= 0 ? inputFd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        std::vector<char*> argv{const_cast<char*>(ROREDAR_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(ROREDAR_PATH, argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    Ran ran;
    if (WIFEXITED(wstatus)) ran.status = WEXITSTATUS(wstatus);
    ran.out = Slurp(out);
    ran.err = Slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return ran;
}
