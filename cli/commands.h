#pragma once
// The subcommands of roredar and what they are given.
#include <string>

namespace Cli {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitMismatch = 1;  // info, apply --check: ORIGINAL is not the patch's original
inline constexpr int ExitUsage = 2;
inline constexpr int ExitDamaged = 3;  // info, apply --check: the patch is damaged (wins over 1)
inline constexpr int ExitFailure = 255;

struct Options {
    std::string signature;
    bool quiet = false;
    bool progress = false;    // bars even when standard error is not a terminal
    bool noProgress = false;  // a line per phase even on a terminal
    bool noVerify = false;
    bool noSeal = false;          // diff: the engine's bytes alone
    bool requireSeal = false;     // apply: refuse an unsealed patch
    bool check = false;           // apply: everything but writing
    bool inPlace = false;         // apply: the new file replaces ORIGINAL
    bool json = false;            // info: one JSON object
    bool best = false;            // diff: the matcher that writes the smaller patch
    bool compact = false;         // diff: a compact body
    bool noProgramModel = false;  // diff --compact: programs as any other files
    bool force = false;           // diff, apply: an existing PATCH or NEW may be replaced
    unsigned threads = 0;         // diff, apply: at most this many threads; 0 for one per processor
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
