#include <malloc.h>

#include "cli/commands.h"
#include "platform/file/process_files.h"

int main(int argc, char** argv) {
    PrepareProcessFiles();
    // The threads that compute a patch share two heaps: a heap for each
    // would reserve 64 MiB of address space, which a limit on it (ulimit -v)
    // turns into running out of memory with plenty left.
    mallopt(M_ARENA_MAX, 2);
    return Cli::RunCommandLine(argc, argv);
}
