// roredar apply: the engine's ApplyDiffByName with roredar's reporter.
#include "cli/apply_streams.h"
#include "cli/cli_progress.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "engine/calculator.h"
#include "engine/format/header.h"

namespace Cli {

int RunApply(const Options& options) {
    return RunGuarded([&] {
        DADRorEdarCalculator engine;
        UseReporter(engine, options);  // it ends the run on a failure
        if (UsesStandardStreams(options)) return ApplyWithStreams(options, engine);
        DADDiffFileHeader header(options.signature.c_str());
        engine.ApplyDiffByName(options.original.c_str(), options.newFile.c_str(), options.patch.c_str(), &header);
        return engine.GetFailureCount() == 0 ? ExitSuccess : ExitFailure;
    });
}

}  // namespace Cli
