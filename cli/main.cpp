#include <malloc.h>

#include "cli/cli_progress.h"
#include "cli/commands.h"
#include "platform/console/stop_signals.h"
#include "platform/file/process_files.h"

int main(int argc, char** argv) {
    PrepareProcessFiles();
    // The threads that compute a patch share two heaps: a heap for each
    // would reserve 64 MiB of address space, which a limit on it (ulimit -v)
    // turns into running out of memory with plenty left.
    mallopt(M_ARENA_MAX, 2);
    Console::SetAbortLine("roredar: Aborting\n");
    Console::HandleTerminationSignals();
    // A stop asked after the last look still ends the run by its signal.
    return Cli::FinishRun(Cli::RunCommandLine(argc, argv));
}
