#include <malloc.h>

#include "cli/commands.h"

int main(int argc, char** argv) {
    // The threads that compute a patch share two heaps: a heap for each
    // would reserve 64 MiB of address space, which a limit on it (ulimit -v)
    // turns into running out of memory with plenty left.
    mallopt(M_ARENA_MAX, 2);
    return Cli::RunCommandLine(argc, argv);
}
