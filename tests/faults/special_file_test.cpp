// Inputs that are no regular files: a device whose data never ends, a folder.
// Each is refused at once with the open failure of its path (and the reason,
// where given, on a second line), by every command that reads it; nothing is
// written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "tests/faults/fault_support.h"

#ifdef GEARLOFT_ROREDAR
// Devices and folders are refused; a pipe by name is read whole first (the
// streams tests show it working).
TEST(SpecialFile, EveryReaderRefusesDevicesAndFolders) {
    CScratchFolder scratch;
    const std::string target = scratch.Path("new.bin");
    WriteBytes(target, kPrecious);
    const std::string original = DataPath("original.bin"), patch = DataPath("base.pat");
    struct Case {
        std::vector<std::string> args;
        std::string refused;
    };
    const Case cases[] = {
        {{"apply", "-f", "-q", "/dev/zero", patch, target}, "/dev/zero"},
        {{"apply", "-f", "-q", original, "/dev/zero", target}, "/dev/zero"},
        {{"apply", "-f", "-q", scratch.Folder(), patch, target}, scratch.Folder()},
        {{"info", patch, "/dev/zero"}, "/dev/zero"},
        {{"diff", "-f", "-q", "/dev/zero", original, target}, "/dev/zero"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{GEARLOFT_ROREDAR};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0] + " " + c.refused);
        ProgramRun run = RunProgram(argv);
        EXPECT_EQ(run.status, 255) << run.err;
        EXPECT_EQ(run.err.rfind("roredar: Cannot open file " + c.refused + "\n", 0), 0u) << run.err;
        const std::string reason = run.err.substr(run.err.find('\n') + 1);
        EXPECT_TRUE(reason.empty() || reason == "roredar: " + c.refused + ": it is not a regular file\n" ||
                    reason == "roredar: " + c.refused + ": Is a directory\n")
            << run.err;
        EXPECT_EQ(ReadBytes(target), kPrecious);
        EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"new.bin"}));
    }
}
#endif
