// The command line of roredar: three subcommands, help and version on
// standard output, usage errors with status 2 on standard error.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/standard_streams.h"
#include "engine/format/format.h"
#include "platform/console/keyboard.h"

namespace Cli {
namespace {
// Written to standard error after the reason for a usage error. It is kept by hand, whereas --help
// prints the parser's own text, so a changed option in RunCommandLine has to be changed here as
// well.
const char* const Usage =
    "usage: roredar diff  [--signature TEXT] [-q] [--progress] [--no-progress] [--no-verify] [--no-seal] [--best] "
    "[--compact]\n"
    "                     ORIGINAL NEW PATCH\n"
    "       roredar apply [--signature TEXT] [-q] [--progress] [--no-progress] [--require-seal] [--check]\n"
    "                     ORIGINAL PATCH NEW   (no NEW with --check)\n"
    "       roredar info  [--signature TEXT] [--json] PATCH [ORIGINAL]\n"
    "       roredar --help | --version\n";

// Heads the footer of info's help, ahead of the exit statuses.
const char* const JsonFields =
    "--json prints one object: patch, signature, totalsComplete, originalLength, originalByteSum,\n"
    "newLength, newByteSum (null where the patch ends before them), form (\"classic\" or \"compact\"),\n"
    "inserts, copies, literalBytes, copiedBytes, reservedTags, endByte, compact (compact patches only:\n"
    "version, differingCopies, streams with the length and compressed length of each), sealed,\n"
    "sealMatches (null when not sealed), newSha256 and originalSha256 (from the seal, null when not\n"
    "sealed), damaged, problems (texts), original (null without ORIGINAL, else path, length, byteSum,\n"
    "sha256, matches), verdict (\"sound\", \"damaged\" or \"other original\").\n";

// Follows the parser's convention for validators: an empty result accepts the value, and other
// text becomes the error message. The limit counts bytes, not characters, and a signature of
// exactly the maximum length passes.
std::string CheckSignature(const std::string& text) {
    if (text.size() > static_cast<size_t>(RorEdar::MaxSignatureLength))
        return "the signature is longer than " + std::to_string(RorEdar::MaxSignatureLength) + " bytes";
    return {};
}

void AddSignature(CLI::App* command, Options& options) {
    // The default named in the help text is not set here; RunCommandLine stores it in options
    // before parsing.
    command->add_option("--signature", options.signature, "Signature of the patch file (default RorEdar0001)")
        ->type_name("TEXT")
        ->check(CheckSignature);
}

void AddQuiet(CLI::App* command, Options& options) {
    command->add_flag("-q,--quiet", options.quiet, "Draw no progress bars (Ctrl-C still stops)");
}

// Bars only on a terminal, else a line per phase, unless told.
void AddProgress(CLI::App* command, Options& options) {
    CLI::Option* bars = command->add_flag("--progress", options.progress,
                                          "Draw progress bars even when standard "
                                          "error is no terminal");
    CLI::Option* lines =
        command->add_flag("--no-progress", options.noProgress, "Write a line as each phase ends, even on a terminal");
    // Giving both flags is a parse error and ends with the usage status.
    bars->excludes(lines);  // -q draws nothing whatever these say
}

const char* const ExitStatuses =
    "Exit status:\n"
    "  0    done: the file was written; for info and apply --check, the patch is sound\n"
    "       (and the original, when given, is the one)\n"
    "  1    info with ORIGINAL, apply --check: the original is not the one the patch\n"
    "       was made from (the patch itself is sound)\n"
    "  2    usage error\n"
    "  3    info, apply --check: the patch is damaged\n"
    "  255  every other failure\n";

// A name without dashes makes the option positional. The empty type name keeps the parser's type
// label out of the help, and the returned option lets a caller add required().
CLI::Option* AddFile(CLI::App* command, const char* name, std::string& path, const char* help) {
    return command->add_option(name, path, help)->type_name("");
}

// The parser calls an unknown command word a missing subcommand; name the word.
std::string Reason(const CLI::ParseError& e, const CLI::App& app, int argc, char** argv) {
    // Selects the subcommands that answer to the first argument. "roredar frob x" matches none and
    // gives "unknown command: frob", while "roredar diff a" matches diff and keeps the parser's
    // own message, as does a first argument that starts with a dash.
    const auto named = [&](const CLI::App* command) { return command->check_name(argv[1]); };
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands(named).empty())
        return std::string("unknown command: ") + argv[1];
    return e.what();
}
}  // namespace

int RunCommandLine(int argc, char** argv) {
    Options options;
    // Set before parsing, since an absent --signature leaves the field as it is.
    options.signature = RorEdar::DefaultSignature;
    CLI::App app("Computes, applies and inspects Gearloft patch files.", "roredar");
    app.set_version_flag("--version", std::string("roredar ") + GEARLOFT_VERSION);
    // Exactly one subcommand must be given. That is why the three can share one Options, and why
    // the dispatch at the end needs no error case.
    app.require_subcommand(1);
    app.footer(ExitStatuses);

    CLI::App* diff = app.add_subcommand("diff", "Computes PATCH, which turns ORIGINAL into NEW");
    AddSignature(diff, options);
    AddQuiet(diff, options);
    AddProgress(diff, options);
    diff->add_flag("--no-verify", options.noVerify, "Do not check that PATCH rebuilds NEW");
    CLI::Option* best =
        diff->add_flag("--best", options.best, "Find matches anywhere in ORIGINAL for a smaller PATCH (slower)");
    // --compact and --best refuse each other, so the commands never see both set.
    diff->add_flag("--compact", options.compact, "Write a compact patch: smaller, slower to compute")->excludes(best);
    diff->add_flag("--no-seal", options.noSeal, "Write the engine's bytes alone, without the SHA-256 seal");
    AddFile(diff, "ORIGINAL", options.original, "The original file")->required();
    AddFile(diff, "NEW", options.newFile, "The new file")->required();
    AddFile(diff, "PATCH", options.patch, "The patch file to write; - for standard output, once verified")->required();
    diff->footer(ExitStatuses);

    CLI::App* apply = app.add_subcommand("apply", "Applies PATCH to ORIGINAL and writes NEW");
    AddSignature(apply, options);
    AddQuiet(apply, options);
    AddProgress(apply, options);
    // Positionals are filled in the order they are added. It differs between the commands: apply
    // takes PATCH second, diff takes it last, and info takes it first. Moving one of these calls
    // changes the command line.
    AddFile(apply, "ORIGINAL", options.original, "The original file")->required();
    AddFile(apply, "PATCH", options.patch, "The patch file; - for standard input")->required();
    apply->add_flag("--require-seal", options.requireSeal, "Refuse a patch that carries no SHA-256 seal");
    apply->add_flag("--check", options.check, "Do everything but write: no NEW is given");
    // Not marked as required, because --check goes without it. Whether it must be there is decided
    // after parsing, when both values are known.
    AddFile(apply, "NEW", options.newFile, "The new file to write; - for standard output, once checked");
    apply->footer(ExitStatuses);

    CLI::App* info = app.add_subcommand("info", "Shows what PATCH holds; with ORIGINAL, whether it fits");
    AddSignature(info, options);
    AddFile(info, "PATCH", options.patch, "The patch file")->required();
    AddFile(info, "ORIGINAL", options.original, "An original file to check against the patch");
    info->add_flag("--json", options.json, "Print the facts as one JSON object");
    info->footer(std::string(JsonFields) + "\n" + ExitStatuses);

    try {
        app.parse(argc, argv);
        // NEW goes with writing only.
        if (apply->parsed() && !options.check && options.newFile.empty()) throw CLI::RequiredError("NEW");
        // Thrown inside the try block, like the error above, so that both get the same message
        // form and status as the parser's own errors.
        if (apply->parsed() && options.check && !options.newFile.empty())
            throw CLI::ValidationError("NEW", "--check writes no NEW");
    } catch (const CLI::CallForHelp& e) {
        // The help and version requests derive from ParseError, so their handlers must stand
        // before the one for it; otherwise --help would be reported as a usage error. exit prints
        // the text to standard output and returns 0.
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::ParseError& e) {
        std::cerr << "roredar: " << Reason(e, app, argc, argv) << "\n" << Usage;
        return ExitUsage;
    }

    // An empty text means that the use of standard streams is accepted. Otherwise the text is
    // printed as it stands and the run ends with the usage status before a command has started.
    const std::string refused = RefuseStreams(options, diff->parsed(), apply->parsed());
    if (!refused.empty()) {
        std::cerr << refused << "\n";
        return ExitUsage;
    }
    NoteFiles(options);
    Console::HandleTerminationSignals();
    if (diff->parsed()) return RunDiff(options);
    if (apply->parsed()) return RunApply(options);
    // Neither diff nor apply was parsed, and one subcommand is required, so it is info.
    return RunInfo(options);
}

}  // namespace Cli
