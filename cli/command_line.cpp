// The command line of roredar: three subcommands, help and version on
// standard output, usage errors with status 2 on standard error.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "engine/format/format.h"
#include "platform/console/keyboard.h"

namespace Cli {
namespace {
const char* const Usage =
    "usage: roredar diff  [--signature TEXT] [-q] [--no-verify] [--compact] ORIGINAL NEW PATCH\n"
    "       roredar apply [--signature TEXT] [-q] ORIGINAL PATCH NEW\n"
    "       roredar info  [--signature TEXT] PATCH [ORIGINAL]\n"
    "       roredar --help | --version\n";

std::string CheckSignature(const std::string& text) {
    if (text.size() > static_cast<size_t>(RorEdar::MaxSignatureLength))
        return "the signature is longer than " + std::to_string(RorEdar::MaxSignatureLength) + " bytes";
    return {};
}

void AddSignature(CLI::App* command, Options& options) {
    command->add_option("--signature", options.signature, "Signature of the patch file (default RorEdar0001)")
        ->type_name("TEXT")
        ->check(CheckSignature);
}

void AddQuiet(CLI::App* command, Options& options) {
    command->add_flag("-q,--quiet", options.quiet, "Draw no progress bars (Ctrl-C still stops)");
}

// The parser calls an unknown command word a missing subcommand; name the word.
std::string Reason(const CLI::ParseError& e, const CLI::App& app, int argc, char** argv) {
    const auto named = [&](const CLI::App* command) { return command->check_name(argv[1]); };
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands(named).empty())
        return std::string("unknown command: ") + argv[1];
    return e.what();
}
}  // namespace

int RunCommandLine(int argc, char** argv) {
    Options options;
    options.signature = RorEdar::DefaultSignature;
    CLI::App app("Computes, applies and inspects Gearloft patch files.", "roredar");
    app.set_version_flag("--version", std::string("roredar ") + GEARLOFT_VERSION);
    app.require_subcommand(1);

    CLI::App* diff = app.add_subcommand("diff", "Computes PATCH, which turns ORIGINAL into NEW");
    AddSignature(diff, options);
    AddQuiet(diff, options);
    diff->add_flag("--no-verify", options.noVerify, "Do not check that PATCH rebuilds NEW");
    diff->add_flag("--compact", options.compact, "Write a compact patch: smaller, slower to compute");
    diff->add_option("ORIGINAL", options.original, "The original file")->required();
    diff->add_option("NEW", options.newFile, "The new file")->required();
    diff->add_option("PATCH", options.patch, "The patch file to write")->required();

    CLI::App* apply = app.add_subcommand("apply", "Applies PATCH to ORIGINAL and writes NEW");
    AddSignature(apply, options);
    AddQuiet(apply, options);
    apply->add_option("ORIGINAL", options.original, "The original file")->required();
    apply->add_option("PATCH", options.patch, "The patch file")->required();
    apply->add_option("NEW", options.newFile, "The new file to write")->required();

    CLI::App* info = app.add_subcommand("info", "Shows what PATCH holds; with ORIGINAL, whether it fits");
    AddSignature(info, options);
    info->add_option("PATCH", options.patch, "The patch file")->required();
    info->add_option("ORIGINAL", options.original, "An original file to check against the patch");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::ParseError& e) {
        std::cerr << "roredar: " << Reason(e, app, argc, argv) << "\n" << Usage;
        return ExitUsage;
    }

    Console::HandleTerminationSignals();
    Console::SetQuiet(options.quiet);
    if (diff->parsed()) return RunDiff(options);
    if (apply->parsed()) return RunApply(options);
    return RunInfo(options);
}

}  // namespace Cli
