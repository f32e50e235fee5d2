// "-" for standard input and output: patches and new files pass through
// pipes, only once complete and checked; "./-" is a file called "-".
#include <gtest/gtest.h>

#include "tests/cli/run_roredar.h"
#include "tests/engine/apply_support.h"

namespace {
const Bytes Digits = "0123456789";
const Bytes Lettered = "AB0123456789CD";
const Bytes Ops = Hex({0x10, 'A', 'B', 0x93, 0x00, 0x00, 0x10, 'C', 'D', 0x0F, 0x0F});
const std::string Corrupt = "roredar: CRC failure : New derived file is corrupt.\nPatch file could be invalid\n";

class StreamsTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        Bytes lines;
        for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i * 13) + "\n";
        Write("a", lines);
        Write("b", lines.substr(0, 9000) + "an inserted line\n" + lines.substr(9500));
        Write("o", Digits);
        Write("p", PatchFor(Digits, Lettered, Ops));
        Write("cut", PatchFor(Digits, Lettered, Ops).substr(0, 33));
        std::filesystem::create_directory(Path("tmp"));
        setenv("TMPDIR", Path("tmp").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        ScratchFolder::TearDown();
    }
    bool TmpIsEmpty() const { return std::filesystem::is_empty(m_dir / "tmp"); }
};
}  // namespace

TEST_F(StreamsTest, PipelinesRebuildTheFile) {
    EXPECT_EQ(RunShell(m_dir, "roredar diff a b - 2>difflog | roredar apply a - c 2>log"), 0);
    EXPECT_EQ(Read("c"), Read("b"));
    // A log holds a line per phase, no bars and no carriage returns.
    EXPECT_EQ(Read("difflog"),
              "Pass 1 of 3: done\nPass 2 of 3: done\nPass 3 of 3: done\nChecking: done\n"
              "Apply diff: done\n");
    EXPECT_EQ(Read("log"), "Checking: done\nApply diff: done\n");
    // Both ends at once, and the same patch as a file gets.
    EXPECT_EQ(RunShell(m_dir, "roredar diff -q a b d && roredar diff -q a b - >piped"), 0);
    EXPECT_EQ(Read("piped"), Read("d"));
    EXPECT_EQ(RunShell(m_dir, "roredar apply -q a - - <d | cat >c2"), 0);
    EXPECT_EQ(Read("c2"), Read("b"));
    // The names of the descriptors themselves mean the same.
    EXPECT_EQ(RunShell(m_dir, "roredar apply -q a /dev/stdin /dev/stdout <d | cat >c3"), 0);
    EXPECT_EQ(Read("c3"), Read("b"));
    EXPECT_EQ(RunShell(m_dir, "roredar diff -q a b /dev/stdout | cmp - d"), 0);
    // A dry run reads the patch from a pipe too, and tells the original apart.
    EXPECT_EQ(RunShell(m_dir, "roredar apply -q --check a - <d"), 0);
    EXPECT_EQ(RunShell(m_dir, "roredar apply -q --check b - <d 2>/dev/null"), 1);
    EXPECT_TRUE(TmpIsEmpty());
}

// A failed run sends nothing: the new file or patch is checked before a byte leaves.
TEST_F(StreamsTest, NothingUncheckedLeaves) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"truncated patch", {"apply", "-q", "o", "cut", "-"}, 3, Corrupt},
        {"wrong original",
         {"apply", "-q", "a", "p", "-"},
         1,
         "roredar: Original file is not the file the diff was created with.\n"},
        {"missing original",
         {"diff", "-q", "nothing", "b", "-"},
         255,
         "roredar: Cannot open file nothing\nroredar: nothing: No such file or directory\n"},
        {"missing patch",
         {"apply", "-q", "o", "nothing", "-"},
         255,
         "roredar: Cannot open file nothing\nroredar: nothing: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ran ran = RunRoredar(m_dir, c.args);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, c.err);
        EXPECT_TRUE(TmpIsEmpty());
    }
    // A truncated patch on standard input, checked whole like a file.
    EXPECT_EQ(RunShell(m_dir, "roredar apply -q o - n <cut 2>err"), 3);
    EXPECT_EQ(Read("err"), Corrupt);
    EXPECT_FALSE(std::filesystem::exists(Path("n")));
}

// A patch on standard input is checked as it arrives: reading stops at the
// first wrong byte, or once nothing after the operations can matter, long
// before the writer has written what it would (it meets a closed pipe).
TEST_F(StreamsTest, AStreamedPatchIsCheckedAsItArrives) {
    Write("reserved", PatchFor(Digits, Lettered, Hex({0x10, 'A', 'B', 0x0D, 0x93, 0x00, 0x00, 0x10, 'C', 'D', 0x0F})));
    const std::string endless = "head -c 200000000 /dev/zero; echo $? >writer";
    struct Case {
        const char* name;
        std::string command;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"another file's bytes", "(printf '\\177ELF'; " + endless + ") | roredar apply -q o - n", 255,
         "roredar: Incorrect difference header\n"},
        {"a signature, then zeros", "(printf RorEdar0001; " + endless + ") | roredar apply -q o - n", 3,
         "roredar: Original file is not the file the diff was created with.\n"},
        {"a patch, then bytes after its end", "(cat p; " + endless + ") | roredar apply -q o - n", 0, ""},
        {"a reserved tag, checked", "(cat reserved; " + endless + ") | roredar apply -q --check o -", 3,
         "roredar: Unknown tag in diff file - possibly created by a more recent RorEdar\n" + Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path("n"));
        EXPECT_EQ(RunShell(m_dir, c.command + " 2>err"), c.status);
        EXPECT_EQ(Read("err"), c.err);
        EXPECT_NE(Read("writer"), "0\n") << "the whole stream was read";
        EXPECT_EQ(std::filesystem::exists(Path("n")), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(Read("n"), Lettered);
        }
        EXPECT_TRUE(TmpIsEmpty());
    }
}

TEST_F(StreamsTest, AReaderThatLeftIsAFailure) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    Ran ran = RunRoredar(m_dir, {"apply", "-q", "o", "p", "-"}, -1, Terminal::None, ends[1]);
    close(ends[1]);
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err, "roredar: standard output: Broken pipe\n");
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(StreamsTest, TemporaryCopiesNeedAFolder) {
    setenv("TMPDIR", Path("missing").c_str(), 1);
    Ran ran = RunRoredar(m_dir, {"apply", "-q", "o", "p", "-"});
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err, "roredar: Cannot open file -\nroredar: " + Path("missing") + ": No such file or directory\n");
    EXPECT_EQ(RunShell(m_dir, "roredar apply -q o - n <p 2>err"), 255);
    EXPECT_EQ(Read("err"), "roredar: Cannot make a temporary file for standard input\nroredar: " + Path("missing") +
                               ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(Path("n")));
}

TEST_F(StreamsTest, DotSlashDashIsAFileCalledDash) {
    EXPECT_EQ(RunRoredar(m_dir, {"diff", "-q", "a", "b", "./-"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("-")));
    EXPECT_EQ(RunRoredar(m_dir, {"apply", "-q", "a", "./-", "c"}).status, 0);
    EXPECT_EQ(Read("c"), Read("b"));
    std::filesystem::rename(Path("c"), Path("-"));
    EXPECT_EQ(RunRoredar(m_dir, {"info", "p", "./-"}).status, 1);  // "-" is now another original
}

// "-" where a file must be read at will (an original) is a usage error,
// before anything is read.
TEST_F(StreamsTest, DashWhereOnlyAFileWillDo) {
    const std::vector<std::string> cases[] = {
        {"diff", "-", "b", "p2"},
        {"diff", "a", "-", "p2"},
        {"apply", "-", "p", "p2"},
        {"info", "p", "-"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2 % args.size()]);
        Ran ran = RunRoredar(m_dir, args);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.err.rfind("roredar: ", 0), 0u) << ran.err;
        EXPECT_NE(ran.err.find("./-"), std::string::npos) << ran.err;
        EXPECT_FALSE(std::filesystem::exists(Path("p2")));
    }
}

// A temporary folder that takes no file (/proc) is named for what it is,
// not as something missing.
TEST_F(StreamsTest, TemporaryFolderThatTakesNoFile) {
    setenv("TMPDIR", "/proc", 1);
    const int patch = open(Path("p").c_str(), O_RDONLY);
    Ran ran = RunRoredar(m_dir, {"apply", "-q", "o", "-", "n"}, patch);
    close(patch);
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err,
              "roredar: Cannot make a temporary file for standard input\n"
              "roredar: /proc: this folder cannot take a temporary file (TMPDIR names it)\n");
    EXPECT_FALSE(std::filesystem::exists(Path("n")));
}

// A descriptor's name that reaches a pipe is no file to replace, and the
// reason says so rather than that the name is missing.
TEST_F(StreamsTest, DescriptorOnAPipeIsNotARegularFile) {
    EXPECT_EQ(RunShell(m_dir, "roredar apply -q o p /dev/fd/3 3>&1 2>err | cat"), 255);
    EXPECT_EQ(Read("err"), "roredar: Cannot open file /dev/fd/3\nroredar: /dev/fd/3: it is not a regular file\n");
}

// info reads the patch from standard input as apply --check does: the same
// report, the same verdict.
TEST_F(StreamsTest, InfoReadsThePatchFromStandardInput) {
    ASSERT_EQ(RunRoredar(m_dir, {"diff", "-q", "a", "b", "d"}).status, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "d", "a"}, {"info", "d", "b"}}) {
        SCOPED_TRACE(args.back());
        const Ran named = RunRoredar(m_dir, args);
        const int patch = open(Path("d").c_str(), O_RDONLY);
        const Ran streamed = RunRoredar(m_dir, {"info", "-", args.back()}, patch);
        close(patch);
        EXPECT_EQ(streamed.status, named.status);
        EXPECT_EQ(streamed.err, named.err);
        EXPECT_EQ(streamed.out, named.out);
    }
    EXPECT_EQ(RunShell(m_dir, "cat d | roredar info --json - >/dev/null"), 0);
    EXPECT_TRUE(TmpIsEmpty());
}

// A pipe by name (a FIFO, <(...)) serves for every input: it is read whole
// into a temporary file first, which is gone afterwards.
TEST_F(StreamsTest, PipesByNameServeForEveryInput) {
    ASSERT_EQ(RunRoredar(m_dir, {"diff", "-q", "a", "b", "d"}).status, 0);
    const char* const commands[] = {
        "roredar diff -q <(cat a) b d2 && cmp d d2",
        "roredar diff -q a <(cat b) d2 && cmp d d2",
        "mkfifo f && { cat a >f & } && roredar diff -q f b d2 && cmp d d2",
        "roredar apply -q <(cat a) d c && cmp b c",
        "roredar apply -q a <(cat d) c && cmp b c",
        "mkfifo f && { cat d >f & } && roredar apply -q a f c && cmp b c",
        "roredar apply -q --check <(cat a) <(cat d)",
        "roredar info d <(cat a) >/dev/null",
        "! roredar info d <(cat b) >/dev/null",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        for (const char* name : {"f", "c", "d2"}) std::filesystem::remove(Path(name));
        EXPECT_EQ(RunShell(m_dir, command), 0);
    }
    EXPECT_TRUE(TmpIsEmpty());
}
