// The command line of roredar: three subcommands, help and version on
// standard output, usage errors with status 2 on standard error.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/standard_streams.h"
#include "engine/format/format.h"
#include "platform/threads/parallel_tasks.h"

namespace Cli {
namespace {
const char* const Usage =
    "usage: roredar diff  [--signature TEXT] [-f] [-q] [--progress] [--no-progress] [--threads N] [--no-verify] "
    "[--no-seal] [--best] [--compact] [--no-program-model]\n"
    "                     ORIGINAL NEW PATCH\n"
    "       roredar apply [--signature TEXT] [-f] [-q] [--progress] [--no-progress] [--threads N] [--require-seal] "
    "[--check] [--in-place]\n"
    "                     ORIGINAL PATCH NEW   (no NEW with --check or --in-place)\n"
    "       roredar info  [--signature TEXT] [--json] PATCH [ORIGINAL]\n"
    "       roredar --help | --version\n";

// CheckThreads accepts at most four digits before it compares with this; a limit of five digits
// needs that test widened too.
constexpr unsigned long MaxThreads = 1024;

// Shown at the foot of info --help. It is plain text, tied to the printed object by nothing but
// care: a field added or renamed there must be changed here as well.
const char* const JsonFields =
    "--json prints one object: patch, signature, totalsComplete, originalLength, originalByteSum,\n"
    "newLength, newByteSum (null where the patch ends before them), form (\"classic\" or \"compact\"),\n"
    "inserts, copies, literalBytes, copiedBytes, reservedTags, endByte, compact (compact patches only:\n"
    "version, differingCopies, streams with the length and compressed length of each), sealed,\n"
    "sealMatches (null when not sealed), newSha256 and originalSha256 (from the seal, null when not\n"
    "sealed), damaged, problems (texts), unchecked (what needs ORIGINAL), original (null without\n"
    "ORIGINAL, else path, length, byteSum, sha256, matches), verdict (\"sound\", \"damaged\",\n"
    "\"other original\" or \"no verdict\").\n";

// A check in the parser's sense: an empty result accepts the value, any other text is the error
// shown. Length counts bytes, so a letter outside ASCII may count more than once; exactly
// MaxSignatureLength bytes still pass.
std::string CheckSignature(const std::string& text) {
    if (text.empty()) return "the signature is empty";
    if (text.size() > static_cast<size_t>(RorEdar::MaxSignatureLength))
        return "the signature is longer than " + std::to_string(RorEdar::MaxSignatureLength) + " bytes";
    return {};
}

void AddSignature(CLI::App* command, Options& options) {
    command->add_option("--signature", options.signature, "Signature of the patch file (default RorEdar0001)")
        ->type_name("TEXT")
        ->check(CheckSignature);
}

void AddForce(CLI::App* command, Options& options, const char* file) {
    command->add_flag("-f,--force", options.force, std::string("Replace ") + file + " if it exists");
}

std::string CheckThreads(const std::string& text) {
    // Shape first, value second: std::stoul then sees one to four digits and can neither throw nor
    // overflow. "0016" passes as 16, "-1" and "00001" fail here, and "1025" fails the comparison
    // below.
    const bool digits = !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoul(text) > MaxThreads) return "N must be a number from 0 to " + std::to_string(MaxThreads);
    return {};
}

void AddThreads(CLI::App* command, Options& options) {
    command->add_option("--threads", options.threads, "Use at most N threads; 0 (the default) for one per processor")
        ->type_name("N")
        ->check(CheckThreads);
}

void AddQuiet(CLI::App* command, Options& options) {
    command->add_flag("-q,--quiet", options.quiet, "Draw no progress bars (Ctrl-C still stops)");
}

// Bars only on a terminal, else a line per phase, unless told.
void AddProgress(CLI::App* command, Options& options) {
    CLI::Option* bars = command->add_flag("--progress", options.progress,
                                          "Draw progress bars even when standard "
                                          "error is not a terminal");
    CLI::Option* lines =
        command->add_flag("--no-progress", options.noProgress, "Write a line as each phase ends, even on a terminal");
    // Giving both is a parse error and ends with the usage status.
    bars->excludes(lines);  // -q draws nothing whatever these say
}

// Footer of the main help and of each command's help. The numbers are written out by hand, so a
// changed exit constant must be changed here too.
const char* const ExitStatuses =
    "Exit status:\n"
    "  0    done: the file was written; for info and apply --check, the patch is sound\n"
    "       (and the original, when given, is the one)\n"
    "  1    info with ORIGINAL, apply --check, apply: the original is not the one the\n"
    "       patch was made from (the patch itself is sound)\n"
    "  2    usage error\n"
    "  3    info, apply --check, apply: the patch is damaged\n"
    "  130  stopped by Ctrl-C (SIGINT); 143 by SIGTERM: roredar ends by the signal\n"
    "  255  every other failure\n";

// A name without dashes makes a positional argument, and positionals take words in the order they
// were added: the order of the AddFile calls is the order on the command line. The empty type name
// keeps a type label out of the help.
CLI::Option* AddFile(CLI::App* command, const char* name, std::string& path, const char* help) {
    return command->add_option(name, path, help)->type_name("");
}

// These must match the names given to add_subcommand, because get_subcommand throws on an unknown
// one. Their order also settles ties in Suggestion.
const char* const CommandNames[] = {"diff", "apply", "info"};

bool IsCommand(const std::string& word) {
    for (const char* name : CommandNames)
        if (word == name) return true;
    return false;
}

// Edits (insert, remove, replace, swap two neighbours) from a to b.
size_t Distance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance from the first i letters of a to the first j of b, so the last cell
    // is the answer. The extra row and column stand for the empty prefix.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Reaching an empty word takes i removals; starting from one, in the next line, takes j
    // insertions.
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            // In order: remove a letter of a, insert one of b, or replace, which costs 0 when the
            // letters agree.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two swapped neighbours count as one edit, not two: "aplpy" is 1 away from "apply".
            // The tests on i and j come first, as the indices reach back by two.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The command a mistyped word most likely meant; empty when none is close.
std::string Suggestion(const std::string& word) {
    // A beginning of a name wins before distances are looked at: "in" gives info. A single letter
    // is left out here, and is at least three edits from every name, so it gets no suggestion.
    for (const char* name : CommandNames)
        if (word.size() >= 2 && std::string(name).rfind(word, 0) == 0) return name;
    std::string best;
    // The comparison below is strict, so 3 admits distances up to 2, and on a tie the earlier name
    // stays. "aply" is 4 from diff and 1 from apply, hence apply.
    size_t closest = 3;  // further than two edits is no typo
    for (const char* name : CommandNames)
        if (const size_t d = Distance(word, name); d < closest) {
            closest = d;
            best = name;
        }
    return best;
}

// One line for what was wrong, one for where to read more; status 2.
int UsageError(const std::string& reason, const std::string& command) {
    // With an empty command the hint reads 'roredar --help', with diff 'roredar diff --help'.
    std::cerr << "roredar: " << reason << "\nTry 'roredar " << (command.empty() ? "" : command + " ")
              << "--help' for more information.\n";
    return ExitUsage;
}

// What is wrong before a command is chosen; empty when a command is.
std::string CommandWordProblem(int argc, char** argv) {
    // Must come first: argv[1] is read next.
    if (argc < 2) return "a command is required: diff, apply or info";
    const std::string word = argv[1];
    if (IsCommand(word)) return {};
    // These words go on to the parser, which answers them by throwing. An empty result therefore
    // does not prove that a command was named, and the caller asks IsCommand again.
    for (const char* offered : {"-h", "--help", "--version", "-V"})
        if (word == offered) return {};
    // A lone "-" is no option and falls through to the unknown commands.
    if (word.size() > 1 && word[0] == '-') return "unknown option: " + word;
    const std::string meant = Suggestion(word);
    return "unknown command: " + word + (meant.empty() ? "" : " (did you mean '" + meant + "'?)");
}

// The parser's words made plain. An unknown option wins over a missing
// file, which it may well have been meant to come before.
std::string Reason(const CLI::ParseError& e, const CLI::App* command) {
    // Null when the first word was a help or version option; then the parser's own text is used.
    if (command) {
        const std::vector<std::string> extras = command->remaining();
        // The length test keeps a lone "-", the name for a standard stream, from being called an
        // option.
        for (const std::string& extra : extras)
            if (extra.size() > 1 && extra[0] == '-') return "unknown option: " + extra;
        // A surplus word is blamed only if it is what the parser stopped at: a fourth file after
        // diff gives "unexpected argument" and its name. With another error, the parser's text
        // says more.
        if (!extras.empty() && dynamic_cast<const CLI::ExtrasError*>(&e)) return "unexpected argument: " + extras[0];
    }
    return e.what();
}

// Help and version are the output asked for: one that is lost is a failure.
int PrintedOut(int status) {
    // Only a successful status can be changed by the outcome of the flush; a failure keeps its
    // own.
    if (status == ExitSuccess) status = FinishStandardOutput(status);
    return status;
}
}  // namespace

int RunCommandLine(int argc, char** argv) {
    // The parser keeps references to these fields, so options is declared before app and outlives
    // it. The three commands share the one object, which works because a run parses a single
    // command.
    Options options;
    // Set before parsing, so it remains when --signature is not given.
    options.signature = RorEdar::DefaultSignature;
    CLI::App app("Computes, applies and inspects Gearloft patch files.", "roredar");
    app.set_version_flag("-V,--version", std::string("roredar ") + GEARLOFT_VERSION);
    app.require_subcommand(1);
    app.footer(std::string(Usage) + "\n" + ExitStatuses);

    CLI::App* diff = app.add_subcommand("diff", "Computes PATCH, which turns ORIGINAL into NEW");
    AddSignature(diff, options);
    AddForce(diff, options, "PATCH");
    AddQuiet(diff, options);
    AddProgress(diff, options);
    AddThreads(diff, options);
    diff->add_flag("--no-verify", options.noVerify, "Do not check that PATCH rebuilds NEW");
    CLI::Option* best =
        diff->add_flag("--best", options.best, "Find matches anywhere in ORIGINAL for a smaller PATCH (slower)");
    // Ruled out together with --best; excluding it on one side is enough for either order on the
    // command line.
    diff->add_flag("--compact", options.compact, "Write a compact patch: smaller, slower to compute")->excludes(best);
    diff->add_flag("--no-program-model", options.noProgramModel,
                   "With --compact, treat x86-64 programs as any other files");
    diff->add_flag("--no-seal", options.noSeal, "Write the engine's bytes alone, without the SHA-256 seal");
    // ORIGINAL NEW PATCH here, but ORIGINAL PATCH NEW for apply below: moving one of these lines
    // changes which file is written.
    AddFile(diff, "ORIGINAL", options.original, "The original file")->required();
    AddFile(diff, "NEW", options.newFile, "The new file")->required();
    AddFile(diff, "PATCH", options.patch, "The patch file to write; - for standard output, once verified")->required();
    diff->footer(ExitStatuses);

    CLI::App* apply = app.add_subcommand("apply", "Applies PATCH to ORIGINAL and writes NEW");
    AddSignature(apply, options);
    AddForce(apply, options, "NEW");
    AddQuiet(apply, options);
    AddProgress(apply, options);
    AddThreads(apply, options);
    AddFile(apply, "ORIGINAL", options.original, "The original file")->required();
    AddFile(apply, "PATCH", options.patch, "The patch file; - for standard input")->required();
    apply->add_flag("--require-seal", options.requireSeal, "Refuse a patch that carries no SHA-256 seal");
    CLI::Option* check = apply->add_flag("--check", options.check, "Do everything but write: no NEW is given");
    apply->add_flag("--in-place", options.inPlace, "Put the new file in the place of ORIGINAL: no NEW is given")
        ->excludes(check);
    // Not marked as required, since --check and --in-place take no NEW. The parser cannot express
    // that, so both cases are tested after the parse.
    AddFile(apply, "NEW", options.newFile, "The new file to write; - for standard output, once checked");
    apply->footer(ExitStatuses);

    CLI::App* info = app.add_subcommand("info", "Shows what PATCH holds; with ORIGINAL, whether it fits");
    AddSignature(info, options);
    AddFile(info, "PATCH", options.patch, "The patch file; - for standard input")->required();
    // Stays an empty string when it is not given.
    AddFile(info, "ORIGINAL", options.original, "An original file to check against the patch");
    info->add_flag("--json", options.json, "Print the facts as one JSON object");
    info->footer(std::string(JsonFields) + "\n" + ExitStatuses);

    // Runs before the parser so that a mistyped command gets a suggestion, and it guarantees that
    // argv[1] exists for the next line.
    if (const std::string problem = CommandWordProblem(argc, argv); !problem.empty()) return UsageError(problem, "");
    const std::string commandName = IsCommand(argv[1]) ? argv[1] : "";
    // Looked up before the parse because the handlers below need it when the parse fails.
    CLI::App* const command = commandName.empty() ? nullptr : app.get_subcommand(commandName);
    try {
        app.parse(argc, argv);
        // NEW goes with writing only.
        const bool writesNew = !options.check && !options.inPlace;
        // Thrown inside the try block, so these two take the same way out as the parser's own
        // errors: one line of reason, the hint for apply and the usage status.
        if (apply->parsed() && writesNew && options.newFile.empty()) throw CLI::RequiredError("NEW");
        if (apply->parsed() && !writesNew && !options.newFile.empty())
            throw CLI::ValidationError("NEW", options.check ? "--check writes no NEW" : "--in-place writes ORIGINAL");
    } catch (const CLI::CallForHelp& e) {
        // The help and version exceptions derive from ParseError, so their handlers must stand
        // before its own, or a request for help would end as a usage error. Standard output is
        // tested before anything is written to it.
        if (StandardOutputClosed()) return Fail(StandardOutputClosedText);
        return PrintedOut(app.exit(e, std::cout, std::cerr));
    } catch (const CLI::CallForAllHelp& e) {
        if (StandardOutputClosed()) return Fail(StandardOutputClosedText);
        return PrintedOut(app.exit(e, std::cout, std::cerr));
    } catch (const CLI::CallForVersion& e) {
        if (StandardOutputClosed()) return Fail(StandardOutputClosedText);
        return PrintedOut(app.exit(e, std::cout, std::cerr));
    } catch (const CLI::ParseError& e) {
        return UsageError(Reason(e, command), commandName);
    }

    const std::string refused = RefuseStreams(options, diff->parsed(), apply->parsed());
    if (!refused.empty()) return UsageError(refused, commandName);
    if (const std::string kept = RefuseReplacing(options, diff->parsed(), apply->parsed()); !kept.empty()) {
        // The command line itself is well formed here, so no hint at --help follows, though the
        // status is that of a usage error.
        std::cerr << "roredar: " << kept << "\n";
        return ExitUsage;
    }
    // info writes there in every case, diff and apply only when their output file is named so.
    // apply --check writes no file and is left out.
    const bool writesStandardOutput = info->parsed() || (diff->parsed() && IsStandardOutputName(options.patch)) ||
                                      (apply->parsed() && !options.check && IsStandardOutputName(options.newFile));
    // Asked before any work starts, so a long diff is not computed for an output that cannot take
    // it.
    if (writesStandardOutput && StandardOutputClosed()) return Fail(StandardOutputClosedText);
    // info has no --threads option, so the field's initial value applies to it.
    SetWorkerLimit(options.threads);
    NoteFiles(options);
    // Exactly one command has been parsed by now, since help and version left through the
    // handlers; what is neither diff nor apply is info.
    if (diff->parsed()) return RunDiff(options);
    if (apply->parsed()) return RunApply(options);
    return RunInfo(options);
}

}  // namespace Cli
