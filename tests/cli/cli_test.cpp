// roredar end to end, as golden cases: the files given, the command, and the
// standard output, standard error, exit status and files expected.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cctype>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/run_roredar.h"
#include "tests/engine/apply_support.h"

namespace {
// The worked example's original file: ten bytes whose values 48 to 57 add up to 525, the byte sum
// the Info test expects.
const Bytes Digits = "0123456789";
// The worked example's new file. The letters add 65 + 66 + 67 + 68 = 266 to the digits' 525, which
// gives the 14 bytes and the byte sum 791 in the Info test.
const Bytes Lettered = "AB0123456789CD";
// Turns Digits into Lettered: insert "AB", copy the ten digits, insert "CD", then end. The Info
// test counts the same thing as two inserts with 4 literal bytes and one copy with 10 copied
// bytes.
const Bytes Ops = Hex({0x10, 'A', 'B', 0x93, 0x00, 0x00, 0x10, 'C', 'D', 0x0F, 0x0F});
// Stands in files that a run might replace, so that a refused or failed run can be shown to have
// left them as they were.
const Bytes Precious = "precious old contents";
// What apply prints for the patch "cut", whose operations stop before the new file is complete,
// both with a separate NEW and with --in-place.
const char* const Corrupt = "roredar: CRC failure : New derived file is corrupt.\nPatch file could be invalid\n";

// A phase's bar at its start, as wide as an 80-column line allows with the
// percentage (standard error is no terminal here, so --progress draws for 80).
std::string Bar(const std::string& caption) {
    // Caption, blank, marks and a five-character percentage fill 79 columns and leave the last one
    // free. "Checking:" has 9 characters, so it gets 80 - 1 - 9 - 6 = 64 marks, and 9 + 1 + 64 + 5
    // = 79. The count is unsigned, so a caption must not be longer than 73 characters.
    return "\r" + caption + " " + std::string(80 - 1 - caption.size() - 6, '_') + "   0%";
}
// A phase as the bars draw it from start to end.
std::string BarPhase(const std::string& caption) {
    // The carriage return puts the full bar over the empty one, and the line break comes only
    // after 100%. No percentage in between is expected for files as small as these.
    return Bar(caption) + "\r" + caption + " " + std::string(80 - 1 - caption.size() - 6, '#') + " 100%\r\n";
}
// A phase as a log gets it: one line when it ends.
std::string Phase(const std::string& caption) { return caption + " done\n"; }

// The part of info's output that describes a classic patch, down to the end byte. Callers append
// the rest in the order it is printed: the seal, then the original or the note that it was not
// checked, then the verdict.
std::string Info(DWORD originalLength, DWORD originalSum, DWORD newLength, DWORD newSum, int inserts, int copies,
                 int literal, int copied, int reserved, bool end, const char* signature = "RorEdar0001") {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Signature:          %s\nOriginal length:    %u\nOriginal byte sum:  %u\nNew length:         %u\n"
                  "New byte sum:       %u\nForm:               classic\nInsert operations:  %d\n"
                  "Copy operations:    %d\nLiteral bytes:      %d\n"
                  "Copied bytes:       %d\nReserved tags:      %d\nEnd byte:           %s\n",
                  signature, originalLength, originalSum, newLength, newSum, inserts, copies, literal, copied, reserved,
                  end ? "yes" : "no");
    return text;
}

// Follows Info() directly in every expectation, since the patches the Info test reads carry no
// seal.
const char* const Unsealed = "Sealed:             no\nNew file SHA-256:   unknown (not sealed)\n";

// One run of the program and what it must leave behind. The status and both output streams are
// compared exactly, so an extra line on either one fails the case.
struct Golden {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // Files to look at after the run. A file that is not listed is not compared, so a case that
    // must protect a file has to name it here.
    std::map<std::string, std::optional<Bytes>> after;  // nullopt: must not exist
};

// Tests hand Golden cases to Check or, where they need several runs or files of their own, drive
// RunRoredar directly. The folder m_dir and the helpers Path, Write, Read and Names come from
// ScratchFolder.
class RoredarTest : public ScratchFolder {
protected:
    // Lays out the inputs that the cases name. It can run again in a folder that already has them:
    // the files are written anew, an existing "dir" is accepted, and the link and the FIFO are
    // removed first because creating them over an existing name fails.
    void Files() {
        Write("o", Digits);
        Write("p", PatchFor(Digits, Lettered, Ops));
        Write("q", PatchFor(Digits, Lettered, Ops, "Quorlend"));
        // The whole patch is 38 bytes long, so keeping 33 drops the last five: the insert of "CD"
        // and the two end bytes. What remains makes 2 + 10 = 12 of the 14 bytes.
        Write("cut", PatchFor(Digits, Lettered, Ops).substr(0, 33));
        // Makes the two bytes its header promises, then goes on with two reserved tags and has no
        // end byte. Length and sum are therefore right, and only the tags can be at fault.
        Write("odd", PatchFor(Digits, "AB", Hex({0x10, 'A', 'B', 0x0C, 0xFD})));
        // Copies from offset 0x80000000, far outside the ten-byte original. The seek itself is
        // expected to fail with the system's "Invalid argument".
        Write("far", PatchFor(Digits, "x", Hex({0x09, 0x80, 0x00, 0x00, 0x00, 0x0F})));
        Write("old", Precious);
        Write("empty", "");
        std::filesystem::create_directory(Path("dir"));
        std::filesystem::remove(Path("link"));
        std::filesystem::remove(Path("fifo"));
        mkfifo(Path("fifo").c_str(), 0600);
        // The target is relative and is resolved from the link's own folder, so "link" leads to
        // the "old" written above.
        std::filesystem::create_symlink("old", Path("link"));
    }
    // Runs one case in a folder built from nothing and compares all that Golden lists. The folder
    // is cleared before the run, not after it, so a caller can go on working with the files the
    // run made.
    void Check(const Golden& g) {
        SCOPED_TRACE(g.name);
        // Without this an "n" written by one case would still be there for the next, which would
        // then be refused with "NEW exists".
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        Files();
        Ran ran = RunRoredar(m_dir, g.args);
        EXPECT_EQ(ran.status, g.status);
        EXPECT_EQ(ran.out, g.out);
        EXPECT_EQ(ran.err, g.err);
        for (const auto& [name, content] : g.after) {
            if (content) EXPECT_EQ(Read(name), *content) << name;
            else EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
        }
        // None of the files laid out above has a name that begins with a dot, so such a name in
        // the folder can only come from the run. This holds for failed runs as well as successful
        // ones.
        for (const std::string& name : Names()) EXPECT_TRUE(name[0] != '.' || name == ".") << "left behind: " << name;
    }
};
}  // namespace

// The statuses expected from apply: 0 for success, 1 for an original the patch was not made from,
// 2 for a command line or an existing NEW that is refused, 3 for a damaged patch, and 255 for
// files that cannot be used, a wrong signature or a system error.
TEST_F(RoredarTest, Apply) {
    // Standard error is not a terminal in these runs, so a phase leaves one line by default.
    // --no-progress expects the same lines; -q is what silences them.
    const std::string bars = Phase("Checking:") + Phase("Apply diff:");
    // The order of the checks shows in the expectations. A NEW that is the original, the patch, a
    // folder or a FIFO gives 255 even without -f, so those tests come before the one for an
    // existing file, which would give 2. A foreign signature is reported with no phase line before
    // it, whereas the truncated patch gets through both phases before the corruption is known.
    const Golden cases[] = {
        {"worked example", {"apply", "o", "p", "n"}, 0, "", bars, {{"n", Lettered}, {"o", Digits}}},
        {"quiet draws nothing", {"apply", "-q", "o", "p", "n"}, 0, "", "", {{"n", Lettered}}},
        {"on two threads", {"apply", "--threads", "2", "-q", "o", "p", "n"}, 0, "", "", {{"n", Lettered}}},
        {"replaces an existing file", {"apply", "-f", "--quiet", "o", "p", "old"}, 0, "", "", {{"old", Lettered}}},
        {"replaces it with --force", {"apply", "--force", "-q", "o", "p", "old"}, 0, "", "", {{"old", Lettered}}},
        {"keeps an existing file without -f",
         {"apply", "-q", "o", "p", "old"},
         2,
         "",
         "roredar: NEW exists; use -f to replace it\n",
         {{"old", Precious}}},
        {"keeps the file a link names without -f",
         {"apply", "-q", "o", "p", "link"},
         2,
         "",
         "roredar: NEW exists; use -f to replace it\n",
         {{"old", Precious}}},
        {"wizard signature", {"apply", "--signature", "Quorlend", "-q", "o", "q", "n"}, 0, "", "", {{"n", Lettered}}},
        {"bars when asked",
         {"apply", "--progress", "o", "p", "n"},
         0,
         "",
         BarPhase("Checking:") + BarPhase("Apply diff:"),
         {{"n", Lettered}}},
        {"no bars when asked", {"apply", "--no-progress", "o", "p", "n"}, 0, "", bars, {{"n", Lettered}}},
        {"another signature",
         {"apply", "-f", "o", "q", "old"},
         255,
         "",
         "roredar: Incorrect difference header\n",
         {{"old", Precious}}},
        {"missing patch",
         {"apply", "o", "nothing", "n"},
         255,
         "",
         "roredar: Cannot open file nothing\nroredar: nothing: No such file or directory\n",
         {{"n", std::nullopt}}},
        {"missing original",
         {"apply", "nothing", "p", "n"},
         255,
         "",
         "roredar: Cannot open file nothing\nroredar: nothing: No such file or directory\n",
         {{"n", std::nullopt}}},
        {"new is the original",
         {"apply", "o", "p", "o"},
         255,
         "",
         "roredar: Cannot open file o\nroredar: o: it is the original file\n",
         {{"o", Digits}}},
        {"new is the patch",
         {"apply", "-q", "o", "p", "./p"},
         255,
         "",
         "roredar: Cannot open file ./p\nroredar: ./p: it is the patch file\n",
         {}},
        // Never replaced by a regular file, and the reason says why.
        {"new is /dev/null",
         {"apply", "o", "p", "/dev/null"},
         255,
         "",
         "roredar: Cannot open file /dev/null\nroredar: /dev/null: it is not a regular file\n",
         {}},
        {"new is /dev/full",
         {"apply", "-f", "o", "p", "/dev/full"},
         255,
         "",
         "roredar: Cannot open file /dev/full\nroredar: /dev/full: it is not a regular file\n",
         {}},
        {"new is a FIFO",
         {"apply", "o", "p", "fifo"},
         255,
         "",
         "roredar: Cannot open file fifo\nroredar: fifo: it is not a regular file\n",
         {}},
        {"patch is a FIFO",
         {"diff", "o", "old", "fifo"},
         255,
         "",
         "roredar: Cannot open file fifo\nroredar: fifo: it is not a regular file\n",
         {}},
        {"new is a folder",
         {"apply", "o", "p", "dir"},
         255,
         "",
         "roredar: Cannot open file dir\nroredar: dir: Is a directory\n",
         {}},
        {"truncated patch", {"apply", "-f", "o", "cut", "old"}, 3, "", bars + Corrupt, {{"old", Precious}}},
        {"reserved tag",
         {"apply", "-f", "-q", "o", "odd", "old"},
         3,
         "",
         "roredar: Unknown tag in diff file - possibly created by a more recent RorEdar\n",
         {{"old", Precious}}},
        {"wrong original",
         {"apply", "-f", "-q", "p", "p", "old"},
         1,
         "",
         "roredar: Original file is not the file the diff was created with.\n",
         {{"old", Precious}}},
        {"in place", {"apply", "--in-place", "-q", "o", "p"}, 0, "", "", {{"o", Lettered}}},
        {"in place from standard input's name",
         {"apply", "--in-place", "-q", "o", "./p"},
         0,
         "",
         "",
         {{"o", Lettered}}},
        {"in place keeps another original",
         {"apply", "--in-place", "-q", "old", "p"},
         1,
         "",
         "roredar: Original file is not the file the diff was created with.\n",
         {{"old", Precious}}},
        {"in place keeps the original from a damaged patch",
         {"apply", "--in-place", "-q", "o", "cut"},
         3,
         "",
         Corrupt,
         {{"o", Digits}}},
        {"in place names no NEW",
         {"apply", "--in-place", "o", "p", "n"},
         2,
         "",
         "roredar: NEW: --in-place writes ORIGINAL\nTry 'roredar apply --help' for more information.\n",
         {{"o", Digits}, {"n", std::nullopt}}},
        // An exception, not a report: one line, the file and the system's words.
        {"offset the original cannot seek to",
         {"apply", "-f", "-q", "o", "far", "old"},
         255,
         "",
         "roredar: o: Invalid argument\n",
         {{"old", Precious}}},
    };
    // The cases share nothing but this list: Check rebuilds the folder for each of them, so they
    // can be reordered or extended freely.
    for (const Golden& g : cases) Check(g);
    // Reported on a line of its own, not over the bar it interrupts.
    Check({"exception during a bar",
           {"apply", "-f", "--progress", "o", "far", "old"},
           255,
           "",
           BarPhase("Checking:") + Bar("Apply diff:") + "\r\nroredar: o: Invalid argument\n",
           {{"old", Precious}}});
}

// Refusals that come before any computing: nothing is written.
TEST_F(RoredarTest, DiffRefusals) {
    // All but one of these run without -q and still expect no pass line, which shows that the
    // refusal precedes the first pass. Files are compared by identity and not by spelling:
    // "dir/../old" is recognised as "old". Naming an input as the patch gives 255, not the 2 of an
    // existing patch without -f.
    const Golden cases[] = {
        {"patch is the original",
         {"diff", "o", "p", "o"},
         255,
         "",
         "roredar: The patch file must be neither ORIGINAL nor NEW: o\n",
         {{"o", Digits}}},
        {"patch is the new file by another name",
         {"diff", "-q", "o", "old", "dir/../old"},
         255,
         "",
         "roredar: The patch file must be neither ORIGINAL nor NEW: dir/../old\n",
         {{"old", Precious}}},
        {"missing original",
         {"diff", "nothing", "o", "n"},
         255,
         "",
         "roredar: Cannot open file nothing\nroredar: nothing: No such file or directory\n",
         {{"n", std::nullopt}}},
        {"missing new file",
         {"diff", "o", "nothing", "n"},
         255,
         "",
         "roredar: Cannot open file nothing\nroredar: nothing: No such file or directory\n",
         {{"n", std::nullopt}}},
        {"patch in a missing folder",
         {"diff", "o", "old", "none/n"},
         255,
         "",
         "roredar: Cannot open file none/n\nroredar: none/n: No such file or directory\n",
         {}},
        {"patch is a folder",
         {"diff", "o", "old", "dir"},
         255,
         "",
         "roredar: Cannot open file dir\nroredar: dir: Is a directory\n",
         {}},
        {"existing patch without -f",
         {"diff", "o", "old", "p"},
         2,
         "",
         "roredar: PATCH exists; use -f to replace it\n",
         {{"p", PatchFor(Digits, Lettered, Ops)}}},
        {"too few files",
         {"diff", "o", "old"},
         2,
         "",
         "roredar: PATCH is required\nTry 'roredar diff --help' for more information.\n",
         {}},
    };
    for (const Golden& g : cases) Check(g);
}

TEST_F(RoredarTest, Diff) {
    // The default matcher reports three passes and --best two, so the captions also tell which
    // matcher ran.
    const std::string passes = Phase("Pass 1 of 3:") + Phase("Pass 2 of 3:") + Phase("Pass 3 of 3:");
    // The check after a diff reports the same two phases as apply does. --no-verify leaves them
    // out.
    const std::string verify = Phase("Checking:") + Phase("Apply diff:");
    // The bytes of the patches are not pinned, so "after" stays empty and the loop below judges a
    // patch by what it rebuilds. A matcher may thus choose other operations without breaking this
    // test.
    const Golden cases[] = {
        {"computes and verifies", {"diff", "o", "old", "d"}, 0, "", passes + verify, {}},
        {"without verifying", {"diff", "--no-verify", "o", "old", "d"}, 0, "", passes, {}},
        {"the best matcher",
         {"diff", "--best", "o", "old", "d"},
         0,
         "",
         Phase("Pass 1 of 2:") + Phase("Pass 2 of 2:") + verify,
         {}},
        {"quiet", {"diff", "-q", "o", "old", "d"}, 0, "", "", {}},
        {"on one thread", {"diff", "--threads", "1", "o", "old", "d"}, 0, "", passes + verify, {}},
        {"on as many threads as processors", {"diff", "--threads", "0", "-q", "o", "old", "d"}, 0, "", "", {}},
        {"an empty new file needs no passes", {"diff", "o", "empty", "d"}, 0, "", verify, {}},
        {"replaces an existing patch", {"diff", "-f", "-q", "o", "old", "p"}, 0, "", "", {}},
    };
    // Each command line must end in the new file and the patch, and must use "o" as the original,
    // because the loop takes the names from there.
    for (const Golden& g : cases) {
        Check(g);
        const std::string patch = g.args.back();
        // Check has left the folder in place, so the patch it made can be applied here. "p" in the
        // last case must by now be the new patch, since the worked example's would rebuild
        // Lettered instead of "old".
        EXPECT_EQ(RunRoredar(m_dir, {"apply", "-f", "-q", "o", patch, "rebuilt"}).status, 0) << g.name;
        // The argument before the last is the new file: for {"diff", "o", "old", "d"} index 4 - 2
        // = 2 is "old", and for the empty new file it is "empty".
        EXPECT_EQ(Read("rebuilt"), Read(g.args[g.args.size() - 2])) << g.name;
    }
}

// Every kind of pair comes back through diff and apply, with either signature.
TEST_F(RoredarTest, DiffAndApplyRoundTrip) {
    Bytes random(300000, '\0');
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    unsigned state = 12345;
    // Unsigned arithmetic wraps at 32 bits, as this kind of generator needs. The top eight bits
    // are taken because its low bits repeat after short periods.
    for (char& c : random) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    // Puts in 12 bytes after the first 100000, drops the next 500, keeps 150000, and then repeats
    // the first 5000. The last piece needs a copy that goes back in the original, so matches do
    // not come in rising order. The result has 255012 bytes.
    Bytes edited = random.substr(0, 100000) + "an insertion" + random.substr(100500, 150000) + random.substr(0, 5000);
    Bytes lines;
    for (int i = 0; i < 2000; ++i) lines += "line " + std::to_string(i * 7) + "\n";
    // Replaces 1000 bytes, here exactly 100 lines of ten bytes each, with one line of 11 bytes.
    Bytes moreLines = lines.substr(0, 5000) + "a new line\n" + lines.substr(6000);
    struct Pair {
        const char* name;
        Bytes original, result;
    };
    // The empty files cover patches without copies or without any content. The runs of one byte
    // match at nearly every offset, which is the hard case for a matcher, and the "x" splits them.
    const Pair pairs[] = {
        {"both empty", "", ""},
        {"new empty", Digits, ""},
        {"original empty", "", Lettered},
        {"worked example", Digits, Lettered},
        {"random with edits", random, edited},
        {"text lines", lines, moreLines},
        {"runs of one byte", Bytes(50000, 'z'), Bytes(20000, 'z') + "x" + Bytes(40000, 'z')},
    };
    for (const Pair& pair : pairs) {
        for (const char* signature : {"RorEdar0001", "Quorlend"}) {
            SCOPED_TRACE(std::string(pair.name) + " " + signature);
            Write("a", pair.original);
            Write("b", pair.result);
            // The apply below runs without -f and would refuse the "b2" of the round before.
            // "ab.pat" needs no such step because diff gets -f.
            std::filesystem::remove(Path("b2"));
            EXPECT_EQ(RunRoredar(m_dir, {"diff", "-f", "-q", "--signature", signature, "a", "b", "ab.pat"}).status, 0);
            // Status 0 with the original given means both that the patch is sound and that "a" is
            // the file it was made from.
            EXPECT_EQ(RunRoredar(m_dir, {"info", "--signature", signature, "ab.pat", "a"}).status, 0);
            Ran applied = RunRoredar(m_dir, {"apply", "-q", "--signature", signature, "a", "ab.pat", "b2"});
            EXPECT_EQ(applied.status, 0) << applied.err;
            // Compared as a truth value, so that a mismatch does not print hundreds of thousands
            // of bytes.
            EXPECT_TRUE(Read("b2") == pair.result);
        }
    }
    struct stat st;
    ASSERT_EQ(::stat(Path("ab.pat").c_str(), &st), 0);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the patch must have 0666 less 022, which is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// Compact patches: made with --compact, checked by the same apply-back,
// named and measured by info, applied like any other; a damaged one fails
// and leaves the existing file alone.
TEST_F(RoredarTest, CompactDiffInfoAndApply) {
    Files();
    // A compact patch is checked through the same two phases as a classic one; only the phases
    // that make it differ.
    const std::string verify = Phase("Checking:") + Phase("Apply diff:");
    Check({"phases",
           {"diff", "--compact", "o", "old", "d"},
           0,
           "",
           Phase("Sorting:") + Phase("Matching:") + Phase("Compressing:") + verify,
           {}});
    Bytes lines;
    for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i * 7) + "\n";
    const Bytes changed = lines.substr(0, 9000) + "a new line\n" + lines.substr(9500);
    // An insert-and-copy example, a long text with one change, and an empty file on either side.
    for (const auto& [original, result] : {std::pair{Digits, Lettered}, std::pair{lines, changed},
                                           std::pair{Bytes(), Digits}, std::pair{Digits, Bytes()}}) {
        Write("a", original);
        Write("b", result);
        // Even though apply gets -f, an old "b2" could hide a run that wrote nothing.
        std::filesystem::remove(Path("b2"));
        // Fatal on failure, since the checks below would otherwise read the patch of the pair
        // before.
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-f", "-q", "--compact", "a", "b", "ab.pat"}).status, 0);
        const Ran info = RunRoredar(m_dir, {"info", "ab.pat", "a"});
        EXPECT_EQ(info.status, 0);
        EXPECT_NE(info.out.find("Form:               compact (version 1)\nControls:           "), std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("\nLiterals:           "), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Original file:      matches"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("\nDiffering copies:   "), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Verdict:            sound\n"), std::string::npos) << info.out;
        // The bytes the operations make: the literals stream holds exactly the inserted ones.
        auto figure = [&](const std::string& label) {
            // The line break before the label ties the search to the start of a line, and the
            // label includes its padding, so the number begins right behind it. std::stoll stops
            // at the first character that is no digit. A missing label gives -1, which no count
            // can be.
            const size_t at = info.out.find("\n" + label);
            return at == std::string::npos ? -1LL : std::stoll(info.out.substr(at + 1 + label.size()));
        };
        EXPECT_EQ(figure("Literal bytes:      "), figure("Literals:           ")) << info.out;
        // Inserted and copied bytes together are the whole new file: 14 for the worked example, 0
        // for the empty one. This also fails when both labels are missing, where the comparison
        // above would find -1 equal to -1.
        EXPECT_EQ(figure("Literal bytes:      ") + figure("Copied bytes:       "),
                  static_cast<long long>(result.size()))
            << info.out;
        // Only this pair has long stretches in common. The first 9000 bytes are unchanged and so
        // is everything after the edit, so a result of 9000 or less would mean that the text
        // behind the edit was not found again.
        if (original == lines) {
            EXPECT_GT(figure("Copied bytes:       "), 9000) << info.out;
        }
        EXPECT_EQ(RunRoredar(m_dir, {"apply", "-f", "-q", "a", "ab.pat", "b2"}).status, 0);
        EXPECT_TRUE(Read("b2") == result);
    }
    // Cut short, an unsealed patch: a sealed one cut is read as unsealed, its seal unread.
    ASSERT_EQ(RunRoredar(m_dir, {"diff", "-f", "-q", "--compact", "--no-seal", "a", "b", "ab.pat"}).status, 0);
    // The loop has ended with Digits in "a" and an empty "b", so this patch makes an empty file.
    // Four bytes fewer must still be noticed, although there is no content that could come out
    // wrong.
    Bytes cut = Read("ab.pat");
    Write("cut.pat", cut.substr(0, cut.size() - 4));
    Write("old", Precious);
    // -f allows the replacement, so it is the damage alone that has to keep "old" as it is.
    const Ran ran = RunRoredar(m_dir, {"apply", "-f", "-q", "a", "cut.pat", "old"});
    EXPECT_EQ(ran.status, 3);
    EXPECT_EQ(ran.err, "roredar: Compact patch body is cut short\n");
    EXPECT_EQ(Read("old"), Precious);
    // Without an original info can still judge the patch: the damage goes to standard output as
    // the verdict, and the status is the same 3 that apply gives.
    const Ran cutInfo = RunRoredar(m_dir, {"info", "cut.pat"});
    EXPECT_EQ(cutInfo.status, 3);
    EXPECT_NE(cutInfo.out.find("Verdict:            damaged: Compact patch body is cut short"), std::string::npos)
        << cutInfo.out;
}

TEST_F(RoredarTest, InputsOf2GiBAreRefused) {
    Files();
    Write("big", "");
    // 0x80000000 is 2147483648, one more than the largest signed 32-bit number, and so the
    // smallest size that must be refused. Growing the file this way stores no data.
    std::filesystem::resize_file(Path("big"), 0x80000000ull);  // sparse
    // The limit holds for the original and for the new file alike, so the large file takes each
    // place once.
    for (const auto& args :
         {std::vector<std::string>{"diff", "big", "o", "n"}, std::vector<std::string>{"diff", "o", "big", "n"}}) {
        Ran ran = RunRoredar(m_dir, args);
        EXPECT_EQ(ran.status, 255);
        EXPECT_EQ(ran.err, "roredar: File is too large (2 GiB or more): big\n");
        EXPECT_FALSE(std::filesystem::exists(Path("n")));
    }
}

// As cp has it: a new file gets the original's bits less the umask, a
// replaced one keeps its own; a patch's bits follow the umask.
TEST_F(RoredarTest, NewFileTakesTheOriginalsPermissions) {
    Files();
    ::chmod(Path("o").c_str(), 0755);
    ::chmod(Path("old").c_str(), 0600);
    // The mask for the runs below. With 077 a new file gets 0755 less 077, which is 0700, and a
    // patch gets 0666 less 077, which is 0600.
    const auto privately = [] { ::umask(077); };
    struct Case {
        std::vector<std::string> args;
        const char* file;
        mode_t mode;
    };
    // "old" keeps its own 0600 and does not take the 0700 a new file would get. The third case
    // reads its patch from standard input, given as "-". The cases share one folder, so the diff
    // at the end reads "old" as the second case left it.
    const Case cases[] = {
        {{"apply", "-q", "o", "p", "n"}, "n", 0700},
        {{"apply", "-q", "-f", "o", "p", "old"}, "old", 0600},
        {{"apply", "-q", "o", "-", "m"}, "m", 0700},
        {{"diff", "-q", "o", "old", "d"}, "d", 0600},
    };
    const int patch = open(Path("p").c_str(), O_RDONLY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The descriptor is opened once for all runs. Rewinding it lets the case that reads "-"
        // begin at the patch's first byte, whatever an earlier run has consumed.
        lseek(patch, 0, SEEK_SET);
        ASSERT_EQ(RunRoredar(m_dir, c.args, patch, Terminal::None, -1, privately).status, 0);
        struct stat st;
        ASSERT_EQ(::stat(Path(c.file).c_str(), &st), 0);
        // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits too, so a file
        // that gained one of them would fail.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    close(patch);
}

TEST_F(RoredarTest, Info) {
    // The numbers come from the constants at the top: 10 bytes with sum 525 become 14 with sum
    // 791, through two inserts of 2 bytes and one copy of 10.
    const std::string worked = Info(10, 525, 14, 791, 2, 1, 4, 10, 0, true) + Unsealed;
    const std::string sound = "Verdict:            sound\n";
    // Printed when no ORIGINAL is given. With one, the "Original file:" line stands in its place.
    const std::string alone = "Not checked:        the original, the new file it makes (they need ORIGINAL)\n";
    // A patch can be sound and still not fit the file named, which gives status 1 together with
    // the verdict "sound". With "odd" the counting goes on past the first reserved tag, so both
    // are reported. When the header does not match, standard output stays empty and the message
    // names the signature if it is one the program knows; "o" has none, so its error is a single
    // line.
    const Golden cases[] = {
        {"worked example", {"info", "p"}, 0, worked + alone + sound, "", {}},
        {"the original it was made from",
         {"info", "p", "o"},
         0,
         worked + "Original file:      matches\n" + sound,
         "",
         {}},
        {"another original",
         {"info", "p", "q"},
         1,
         worked + "Original file:      does not match (length 35, byte sum 1382)\n" + sound,
         "",
         {}},
        {"wizard signature",
         {"info", "--signature", "Quorlend", "q"},
         0,
         Info(10, 525, 14, 791, 2, 1, 4, 10, 0, true, "Quorlend") + Unsealed + alone + sound,
         "",
         {}},
        {"reserved tags, no end byte",
         {"info", "odd"},
         3,
         Info(10, 525, 2, 131, 1, 0, 2, 0, 2, false) + Unsealed + alone +
             "Verdict:            damaged: operation bytes of a reserved tag (12 to 14)\n",
         "",
         {}},
        {"truncated",
         {"info", "cut"},
         3,
         Info(10, 525, 14, 791, 1, 1, 2, 10, 0, false) + Unsealed + alone +
             "Verdict:            damaged: the operations make 12 bytes, not the new length 14\n",
         "",
         {}},
        // A damaged patch says nothing sure about an original: 3 wins over 1.
        {"truncated, another original",
         {"info", "cut", "q"},
         3,
         Info(10, 525, 14, 791, 1, 1, 2, 10, 0, false) + Unsealed +
             "Original file:      does not match (length 35, byte sum 1382)\n"
             "Verdict:            damaged: the operations make 12 bytes, not the new length 14\n",
         "",
         {}},
        {"another signature",
         {"info", "q"},
         255,
         "",
         "roredar: Incorrect difference header\nroredar: The patch carries the signature Quorlend (--signature "
         "Quorlend)\n",
         {}},
        {"another signature, told the wizard's",
         {"info", "--signature", "Quorlend", "p"},
         255,
         "",
         "roredar: Incorrect difference header\nroredar: The patch carries the signature RorEdar0001 (--signature "
         "RorEdar0001)\n",
         {}},
        {"no known signature", {"info", "o"}, 255, "", "roredar: Incorrect difference header\n", {}},
        {"missing patch",
         {"info", "nothing"},
         255,
         "",
         "roredar: Cannot open file nothing\nroredar: nothing: No such file or directory\n",
         {}},
        {"missing original",
         {"info", "p", "nothing"},
         255,
         "",
         "roredar: Cannot open file nothing\nroredar: nothing: No such file or directory\n",
         {}},
    };
    for (const Golden& g : cases) Check(g);
}

// What info prints is its result: output that cannot be written is a
// failure, a reader that closed the pipe early is not.
TEST_F(RoredarTest, InfoOutputThatCannotBeWritten) {
    Files();
    // Opening /dev/full for writing succeeds and each write to it fails with "No space left on
    // device", so the failure appears only when the output is written.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    Ran ran = RunRoredar(m_dir, {"info", "p"}, -1, Terminal::None, full);
    close(full);
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err, "roredar: Cannot write standard output: No space left on device\n");

    // A write to a pipe without a reader raises SIGPIPE or fails with EPIPE. The run has to end
    // with status 0 and no message in spite of it, as when a pager is closed early.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // the reader has gone before a byte is written
    ran = RunRoredar(m_dir, {"info", "p"}, -1, Terminal::None, ends[1]);
    close(ends[1]);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
}

TEST_F(RoredarTest, UsageErrorsHelpAndVersion) {
    // One byte more than the longest signature allowed; the end of this test accepts one of 255.
    const std::string longSignature(256, 's');
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool onStdout;
        std::string reason = "";  // the error line, with no usage after it
        // The help that the error points to. The default is for runs in which no subcommand was
        // recognised; a case with a valid subcommand names that one's own help.
        const char* help = "roredar --help";
    };
    // An unknown option is reported before missing files, as "diff --verison" shows. A near miss
    // of a subcommand gets a suggestion, but "mend" and a mistyped option do not. 1025 threads are
    // one too many, while the Diff test passes 0 as a valid count.
    const Case cases[] = {
        {"no subcommand", {}, 2, false, "a command is required: diff, apply or info"},
        {"unknown subcommand", {"mend", "a", "b"}, 2, false, "unknown command: mend"},
        {"mistyped subcommand", {"dif", "o", "p", "n"}, 2, false, "unknown command: dif (did you mean 'diff'?)"},
        {"subcommand cut short", {"inf", "p"}, 2, false, "unknown command: inf (did you mean 'info'?)"},
        {"mistyped --version", {"--verison"}, 2, false, "unknown option: --verison"},
        {"-v is not --version", {"-v"}, 2, false, "unknown option: -v"},
        {"too few files", {"apply", "o", "p"}, 2, false, "NEW is required", "roredar apply --help"},
        {"too few files to diff", {"diff", "o", "old"}, 2, false, "PATCH is required", "roredar diff --help"},
        {"too many files", {"apply", "o", "p", "n", "m"}, 2, false, "unexpected argument: m", "roredar apply --help"},
        {"unknown option",
         {"apply", "--fast", "o", "p", "n"},
         2,
         false,
         "unknown option: --fast",
         "roredar apply --help"},
        {"unknown option, too few files",
         {"diff", "--verison"},
         2,
         false,
         "unknown option: --verison",
         "roredar diff --help"},
        {"signature of 256 bytes",
         {"apply", "--signature", longSignature, "o", "p", "n"},
         2,
         false,
         "--signature: the signature is longer than 255 bytes",
         "roredar apply --help"},
        {"threads that are no number",
         {"diff", "--threads", "many", "o", "old", "n"},
         2,
         false,
         "--threads: N must be a number from 0 to 1024",
         "roredar diff --help"},
        {"too many threads",
         {"apply", "--threads", "1025", "o", "p", "n"},
         2,
         false,
         "--threads: N must be a number from 0 to 1024",
         "roredar apply --help"},
        {"empty signature",
         {"info", "--signature", "", "p"},
         2,
         false,
         "--signature: the signature is empty",
         "roredar info --help"},
        {"help", {"--help"}, 0, true},
        {"help of a subcommand", {"apply", "--help"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files();
        Ran ran = RunRoredar(m_dir, c.args);
        EXPECT_EQ(ran.status, c.status);
        // Help is checked only for going to the right stream and mentioning a subcommand, so its
        // wording can change. Errors are compared to the letter and must leave standard output
        // empty.
        if (c.onStdout) {
            EXPECT_NE(ran.out.find("apply"), std::string::npos);
            EXPECT_EQ(ran.err, "");
        } else {
            EXPECT_EQ(ran.out, "");
            EXPECT_EQ(ran.err, "roredar: " + c.reason + "\nTry '" + c.help + "' for more information.\n");
        }
        // "n" is the output name in the command lines above, and a refused command must not have
        // begun to write it.
        EXPECT_FALSE(std::filesystem::exists(Path("n")));
    }
    for (const char* version : {"--version", "-V"}) {
        Ran ran = RunRoredar(m_dir, {version});
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "roredar 1.0\n");
    }
    // 255 bytes is still a signature.
    Write("long", PatchFor(Digits, Lettered, Ops, Bytes(255, 's')));
    EXPECT_EQ(RunRoredar(m_dir, {"apply", "-q", "--signature", std::string(255, 's'), "o", "long", "n"}).status, 0);
}

// Help and version are what was asked for: lost, they are a failure.
TEST_F(RoredarTest, HelpAndVersionThatCannotBeWritten) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // Two ways to lose the output are tried for help, a subcommand's help and the version, and
    // each has its own message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"diff", "--help"}, {"--version"}}) {
        SCOPED_TRACE(args[0]);
        Ran ran = RunRoredar(m_dir, args, -1, Terminal::None, full);
        EXPECT_EQ(ran.status, 255);
        EXPECT_EQ(ran.err, "roredar: Cannot write standard output: No space left on device\n");
        // With descriptor 1 closed there is no device to report an error, and the next file opened
        // could be given that number. The program therefore has to notice the closed output
        // itself.
        ran = RunRoredar(m_dir, args, -1, Terminal::None, -1, [] { close(1); });
        EXPECT_EQ(ran.status, 255);
        EXPECT_EQ(ran.err, "roredar: standard output is closed\n");
    }
    close(full);
}

namespace {
// A break at the end of the text adds no empty line, but a blank line inside it stays as an empty
// string, which HelpSection takes as the end of a section.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The entries of a section of --help ("Options:", "Subcommands:"): the first
// column of each indented line up to the blank line.
std::vector<std::string> HelpSection(const std::string& help, const std::string& heading) {
    std::vector<std::string> entries;
    bool in = false;
    // In a line such as "  diff    words" the entry runs from the third character to the next
    // double blank, which gives "diff". A line without a double blank is taken to its end, because
    // substr limits the length. A heading that does not occur gives an empty list, so callers must
    // check for that where it matters.
    for (const std::string& line : Lines(help)) {
        if (line == heading) in = true;
        else if (in && line.empty()) break;
        // An entry stands two blanks in; a deeper line continues the one before.
        else if (in && line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            entries.push_back(line.substr(2, line.find("  ", 2) - 2));
    }
    return entries;
}

// An option as --help lists it: its names ("-q", "--quiet") and whether it takes a value.
struct HelpOption {
    std::vector<std::string> names;
    bool value = false;
};

std::vector<HelpOption> OptionsOf(const std::string& help) {
    std::vector<HelpOption> options;
    for (const std::string& entry : HelpSection(help, "Options:")) {
        HelpOption option;
        // Names are separated by commas without blanks, so the first blank ends them; an entry
        // without a blank consists of names alone.
        const std::string names = entry.substr(0, entry.find(' '));
        // A value is named in capitals ("--signature TEXT"); "Excludes: ..." is no value.
        const std::size_t blank = entry.find(' ');
        option.value = blank != std::string::npos && std::isupper(static_cast<unsigned char>(entry[blank + 1]));
        // For "-q,--quiet" the first round takes "-q" and goes on at position 3. The second finds
        // no comma, so std::min makes the end of the text, 10, the limit; it takes "--quiet" and
        // moves to 11, which ends the loop.
        for (std::size_t from = 0; from < names.size();) {
            const std::size_t comma = std::min(names.find(',', from), names.size());
            option.names.push_back(names.substr(from, comma - from));
            from = comma + 1;
        }
        if (option.names.front() != "-h") options.push_back(option);  // help is offered everywhere
    }
    return options;
}

// The options of a usage line, as "[-q]" or "[--signature TEXT]" name them.
std::vector<std::string> UsageOptions(const std::string& line) {
    std::vector<std::string> names;
    // For "[-q]" the closing bracket is at 3, so 3 - 0 - 1 = 2 characters are taken. For
    // "[--signature TEXT]" the blank ends the name and the value is left out. A bracketed file
    // name has no dash after the bracket and is not found.
    for (std::size_t at = line.find("[-"); at != std::string::npos; at = line.find("[-", at + 1))
        names.push_back(line.substr(at + 1, line.find_first_of(" ]", at) - at - 1));
    return names;
}
}  // namespace

// What a user meets: the usage that --help prints names each
// subcommand and each of its options that --help offers, and nothing more;
// each option so named is accepted by its subcommand, under every name.
TEST_F(RoredarTest, UsageNamesWhatHelpOffers) {
    const Ran top = RunRoredar(m_dir, {"--help"});
    ASSERT_EQ(top.status, 0);
    const std::size_t usageAt = top.out.find("usage: roredar ");
    ASSERT_NE(usageAt, std::string::npos) << top.out;
    // The usage block ends at the first blank line. Its last line holds the options that belong to
    // no subcommand, so the order of the lines matters to this test.
    const std::vector<std::string> usage = Lines(top.out.substr(usageAt, top.out.find("\n\n", usageAt) - usageAt));
    ASSERT_GT(usage.size(), 1u);
    const std::string globalLine = usage.back();
    // The last name listed for an option is the one looked for, so the usage may leave out the
    // shorter ones.
    for (const HelpOption& option : OptionsOf(top.out))
        EXPECT_NE(globalLine.find(option.names.back()), std::string::npos)
            << option.names.back() << " in " << globalLine;

    const std::vector<std::string> subcommands = HelpSection(top.out, "Subcommands:");
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(subcommands.empty());
    for (const std::string& subcommand : subcommands) {
        SCOPED_TRACE(subcommand);
        const Ran help = RunRoredar(m_dir, {subcommand, "--help"});
        ASSERT_EQ(help.status, 0);
        std::string line;
        // The blank after the subcommand keeps a longer word with the same beginning from
        // matching.
        for (const std::string& candidate : usage)
            if (candidate.find("roredar " + subcommand + " ") != std::string::npos) line = candidate;
        ASSERT_FALSE(line.empty()) << "no usage line";

        const std::vector<HelpOption> offered = OptionsOf(help.out);
        // Options found in the help are struck from this list one by one, so what is left at the
        // end is what the usage names and the help does not.
        std::vector<std::string> named = UsageOptions(line);
        for (const HelpOption& option : offered) {
            // Any one of the option's names is enough, so the usage may show "-q" where the help
            // lists "-q,--quiet". Only one entry is struck per option, so a usage line that named
            // both separately would fail.
            const auto in = std::find_first_of(named.begin(), named.end(), option.names.begin(), option.names.end());
            EXPECT_TRUE(in != named.end()) << option.names.back() << " is not in " << line;
            // Erasing at end() is undefined, so an option that was not found is only reported.
            if (in != named.end()) named.erase(in);
            for (const std::string& name : option.names) {
                std::vector<std::string> args{subcommand, name};
                // "1" is valid as a signature and as a number of threads, so the value itself
                // gives no reason for a refusal.
                if (option.value) args.push_back("1");    // a signature, a count
                const Ran ran = RunRoredar(m_dir, args);  // no files: refused, but not for the option
                EXPECT_EQ(ran.status, 2);
                // Only the first line gives the reason; the second points to --help and is not
                // searched.
                const std::string reason = ran.err.substr(0, ran.err.find('\n'));
                EXPECT_EQ(reason.find(name), std::string::npos) << reason;
            }
        }
        EXPECT_TRUE(named.empty()) << "the usage names options --help does not: " << line;
    }
}

// Each subcommand's help names its files as the usage line does and gives
// the exit statuses.
TEST_F(RoredarTest, HelpNamesTheFilesAndTheExitStatuses) {
    // The first word is the subcommand, and the others are the files its help must describe, which
    // is why the loop below starts at 1.
    const std::vector<std::string> files[] = {{"diff", "ORIGINAL", "NEW", "PATCH"},
                                              {"apply", "ORIGINAL", "PATCH", "NEW"},
                                              {"info", "PATCH", "ORIGINAL"}};
    for (const auto& command : files) {
        SCOPED_TRACE(command[0]);
        Ran ran = RunRoredar(m_dir, {command[0], "--help"});
        EXPECT_EQ(ran.status, 0);
        for (size_t i = 1; i < command.size(); ++i)
            EXPECT_NE(ran.out.find("\n  " + command[i] + " "), std::string::npos) << command[i];
        // The help must describe the files in its own words, without a type name and a mark for
        // required arguments.
        EXPECT_EQ(ran.out.find(" TEXT REQUIRED"), std::string::npos) << ran.out;
        // The blank after the number keeps the status 2 from being found in "255".
        for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  255 "})
            EXPECT_NE(ran.out.find(status), std::string::npos) << status;
    }
    // Only apply is asked for this; the permissions test uses "-" in place of its patch.
    EXPECT_NE(RunRoredar(m_dir, {"apply", "--help"}).out.find("- for standard input"), std::string::npos);
}
