#pragma once
// The subcommands of roredar and what they are given.
#include <string>

namespace Cli {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitMismatch = 1;  // info: ORIGINAL is not the patch's original
inline constexpr int ExitUsage = 2;
inline constexpr int ExitFailure = 255;

struct Options {
    std::string signature;
    bool quiet = false;
    bool noVerify = false;
    bool compact = false;  // diff: a compact body
    std::string original;
    std::string newFile;
    std::string patch;
};

int RunApply(const Options& options);
int RunInfo(const Options& options);  // original empty: not given
int RunDiff(const Options& options);

// Parses the arguments and runs the chosen subcommand; the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace Cli
