// The seal: its layout as AppendSeal writes it, and what ApplyDiff does with
// it, for the faults a byte sum cannot see.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/calculator.h"
#include "engine/format/header.h"
#include "engine/format/seal.h"
#include "platform/file/file.h"
#include "tests/engine/apply_support.h"
#include "tests/engine/seal_support.h"

namespace {
const char* const Corrupt = "error CRC failure : New derived file is corrupt.\nPatch file could be invalid";
const char* const WrongOriginal = "error Original file is not the file the diff was created with.";
const char* const SealMismatch = "error Patch file is damaged (its seal does not match)";
const char* const NotSealed = "error Patch file is not sealed";

const Bytes Digits = "0123456789";
const Bytes Lettered = "AB0123456789CD";
const Bytes Ops = Hex({0x10, 'A', 'B', 0x93, 0x00, 0x00, 0x10, 'C', 'D', 0x0F, 0x0F});
// The digits with 4 and 5 swapped: the same length and byte sum.
const Bytes Swapped = "0123546789";

struct Outcome {
    Bytes output;
    std::vector<std::string> log;
    int failures = 0;
};

// A stream over the original that serves it with two bytes swapped once the
// checking pass has read it to its end, as another process reordering the
// file during the run would.
class CReorderedOriginal : public CStdioFile {
public:
    CReorderedOriginal(const char* path, Bytes reordered)
        : CStdioFile(path, CFile::modeRead), m_reordered(std::move(reordered)) {}
    UINT Read(void* buffer, UINT count) override {
        const DWORD at = GetPosition();
        const UINT got = CStdioFile::Read(buffer, count);
        if (m_checked) std::memcpy(buffer, m_reordered.data() + at, got);
        if (got == 0) m_checked = true;
        return got;
    }

private:
    Bytes m_reordered;
    bool m_checked = false;
};

class SealTest : public ScratchFolder {
protected:
    Outcome Apply(const Bytes& original, const Bytes& patch, bool requireSeal = false,
                  const Bytes* reorderedOriginal = nullptr) {
        Outcome outcome;
        // Removed first: truncating a file that holds data makes the
        // filesystem flush it, which many runs would wait for.
        for (const char* name : {"original", "patch", "new"}) std::remove(Path(name).c_str());
        Write("original", original);
        Write("patch", patch);
        DADRorEdarCalculator engine;
        engine.SetReporter(new RecordingReporter(&outcome.log));
        engine.RequireSeal(requireSeal);
        {
            std::unique_ptr<CStdioFile> originalFile =
                reorderedOriginal ? std::make_unique<CReorderedOriginal>(Path("original").c_str(), *reorderedOriginal)
                                  : std::make_unique<CStdioFile>(Path("original").c_str(), CFile::modeRead);
            CStdioFile newFile(Path("new").c_str(), CFile::modeCreate | CFile::modeReadWrite);
            CFile patchFile(Path("patch").c_str(), CFile::modeRead);
            engine.ApplyDiff(originalFile.get(), &newFile, &patchFile, nullptr);
            newFile.Close();
        }
        outcome.output = Read("new");
        outcome.failures = engine.GetFailureCount();
        return outcome;
    }
    // Whether the apply pass began: nothing is written before it.
    static bool ApplyPassBegan(const Outcome& outcome) {
        for (const std::string& line : outcome.log)
            if (line.find("Apply diff:") != std::string::npos) return true;
        return false;
    }
};
}  // namespace

TEST(SealDigest, KnownVectorsAndTheirText) {
    EXPECT_EQ(RorEdar::DigestText(Sha256Of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(RorEdar::DigestText(Sha256Of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Added in parts, and the object used again after Finish.
    RorEdar::CSha256 sha;
    sha.Add("a", 1);
    sha.Add("bc", 2);
    EXPECT_EQ(sha.Finish(), Sha256Of("abc"));
    EXPECT_EQ(sha.Finish(), Sha256Of(""));
}

// AppendSeal writes magic and the three digests after the bytes it is given,
// which it leaves as they are.
TEST_F(SealTest, AppendSealWritesTheLayout) {
    const Bytes patch = PatchFor(Digits, Lettered, Ops);
    Write("original", Digits);
    Write("new", Lettered);
    Write("patch", patch);
    {
        CStdioFile original(Path("original").c_str(), CFile::modeRead);
        CStdioFile newFile(Path("new").c_str(), CFile::modeRead);
        CStdioFile patchFile(Path("patch").c_str(), CFile::modeReadWrite);
        RorEdar::AppendSeal(&original, &newFile, &patchFile);
        patchFile.Close();
    }
    const Bytes sealed = Read("patch");
    ASSERT_EQ(sealed.size(), patch.size() + 104);
    EXPECT_EQ(sealed.substr(0, patch.size()), patch);
    EXPECT_EQ(sealed.substr(patch.size(), 8), Hex({0x89, 0x47, 0x4C, 0x53, 0x45, 0x41, 0x4C, 0x01}));
    EXPECT_EQ(sealed.substr(patch.size() + 8, 32), DigestBytes(Sha256Of(patch)));
    EXPECT_EQ(sealed.substr(patch.size() + 40, 32), DigestBytes(Sha256Of(Digits)));
    EXPECT_EQ(sealed.substr(patch.size() + 72, 32), DigestBytes(Sha256Of(Lettered)));
    EXPECT_EQ(sealed, WithSeal(patch, Digits, Lettered));
}

TEST_F(SealTest, SealedPatchAppliesAsTheUnsealedOne) {
    const Bytes patch = PatchFor(Digits, Lettered, Ops);
    const Outcome unsealed = Apply(Digits, patch);
    const Outcome sealed = Apply(Digits, WithSeal(patch, Digits, Lettered));
    EXPECT_EQ(sealed.output, Lettered);
    EXPECT_EQ(sealed.failures, 0);
    EXPECT_EQ(unsealed.failures, 0);
    // The same phases and positions; only the apply phase's maximum, the
    // patch's length, is 104 more.
    ASSERT_EQ(sealed.log.size(), unsealed.log.size());
    EXPECT_EQ(sealed.log[3], "start 0 " + std::to_string(patch.size() + 104) + " Apply diff:");
}

// Two bytes of the original swapped keep its length and byte sum: only the
// seal tells, right after the checking pass, and nothing is written.
TEST_F(SealTest, ByteSwappedOriginalIsRefusedBeforeWriting) {
    const Bytes patch = PatchFor(Digits, Lettered, Ops);
    ASSERT_EQ(ByteSum(Swapped), ByteSum(Digits));
    const Outcome unsealed = Apply(Swapped, patch);
    EXPECT_EQ(unsealed.failures, 0) << "a byte sum cannot see a swap";

    const Outcome sealed = Apply(Swapped, WithSeal(patch, Digits, Lettered));
    EXPECT_EQ(sealed.log, (std::vector<std::string>{"start 0 10 Checking:", "progress 0", "end", WrongOriginal}));
    EXPECT_EQ(sealed.output, "");
    EXPECT_EQ(sealed.failures, 1);
}

// Bytes reordered between the checking pass and the copies: the original
// passed its checks, the new file's digest catches it.
TEST_F(SealTest, OriginalReorderedDuringTheRunIsCaughtByTheNewFileDigest) {
    const Bytes patch = PatchFor(Digits, Lettered, Ops);
    const Outcome unsealed = Apply(Digits, patch, false, &Swapped);
    EXPECT_EQ(unsealed.output, "AB0123546789CD");
    EXPECT_EQ(unsealed.failures, 0) << "a byte sum cannot see a swap";

    const Outcome sealed = Apply(Digits, WithSeal(patch, Digits, Lettered), false, &Swapped);
    EXPECT_EQ(Lines(sealed.log, "error"), (std::vector<std::string>{Corrupt}));
    EXPECT_EQ(sealed.failures, 1);
}

// One fault per row: where in the patch, and what applying says and writes.
// Bytes after the first end byte other than exactly the second end byte and
// a seal are a classic patch's unread bytes: that patch is unsealed.
TEST_F(SealTest, DamagedSeals) {
    const Bytes classic = PatchFor(Digits, Lettered, Ops);
    const Bytes sealed = WithSeal(classic, Digits, Lettered);
    const size_t seal = classic.size();
    const Bytes oneEnd = classic.substr(0, classic.size() - 1);
    struct Case {
        const char* name;
        Bytes patch;
        std::vector<std::string> errors;  // the last only, where the operations read the seal as theirs
        bool writes;                      // whether the apply pass runs at all
    };
    const Case cases[] = {
        {"a flipped byte in the patch digest", Flipped(sealed, seal + 8), {SealMismatch}, false},
        {"a flipped byte in the patch digest's last byte", Flipped(sealed, seal + 39), {SealMismatch}, false},
        {"a flipped byte in the original digest", Flipped(sealed, seal + 40), {WrongOriginal}, false},
        {"a flipped byte in the new file digest", Flipped(sealed, seal + 72), {Corrupt}, true},
        {"a flipped literal byte", Flipped(sealed, 28), {SealMismatch}, false},
        {"a flipped total", Flipped(sealed, 14), {SealMismatch}, false},
        {"a flipped byte in the magic", Flipped(sealed, seal), {SealMismatch}, false},
        {"the magic's last byte changed", Flipped(sealed, seal + 7), {SealMismatch}, false},
        {"one end byte before the seal: unsealed", WithSeal(oneEnd, Digits, Lettered), {}, true},
        {"three end bytes before the seal: unsealed", WithSeal(classic + Hex({0x0F}), Digits, Lettered), {}, true},
        {"a byte between the end bytes and the seal: unsealed", WithSeal(classic + "x", Digits, Lettered), {}, true},
        {"a second end byte that is 1F: unsealed", WithSeal(oneEnd + Hex({0x1F}), Digits, Lettered), {}, true},
        {"operations that run into the seal",
         WithSeal(classic.substr(0, classic.size() - 3), Digits, Lettered),
         {Corrupt},
         true},
        {"a seal right after the totals", WithSeal(classic.substr(0, 27), Digits, Lettered), {Corrupt}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Apply(Digits, c.patch);
        std::vector<std::string> errors = Lines(outcome.log, "error");
        if (c.errors == std::vector<std::string>{Corrupt} && !errors.empty())
            errors.erase(errors.begin(), errors.end() - 1);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(ApplyPassBegan(outcome), c.writes);
        if (!c.writes) {
            EXPECT_EQ(outcome.output, "");
        }
        if (c.errors.empty()) {
            EXPECT_EQ(outcome.output, Lettered);
        }
    }
}

// Every byte from the first end byte to the seal's last, changed: nothing
// but a patch that is no longer sealed and whose operations are untouched
// rebuilds a file, and that file is the right one; a changed seal byte is
// always refused. The end bytes and the magic take every other value; a
// digest's bytes, which are only ever compared whole, two (a low and a high bit).
TEST_F(SealTest, EverySingleByteChangeOfTheSealRegion) {
    const Bytes classic = PatchFor(Digits, Lettered, Ops);
    const Bytes sealed = WithSeal(classic, Digits, Lettered);
    const size_t firstEnd = classic.size() - 2;
    int passed = 0;
    for (size_t at = firstEnd; at < sealed.size(); ++at) {
        const bool digest = at >= classic.size() + RorEdar::SealMagicLength;
        for (int value = 0; value < 256; ++value) {
            if (static_cast<char>(value) == sealed[at]) continue;
            const int change = value ^ static_cast<unsigned char>(sealed[at]);
            if (digest && change != 0x01 && change != 0x80) continue;
            Bytes patch = sealed;
            patch[at] = static_cast<char>(value);
            const Outcome outcome = Apply(Digits, patch);
            SCOPED_TRACE("byte " + std::to_string(at - firstEnd) + " of the region set to " + std::to_string(value));
            if (outcome.failures == 0) {
                ++passed;
                ASSERT_EQ(outcome.output, Lettered);
                // Only the second end byte can change without a failure: the
                // patch is then unsealed and its operations end as before.
                ASSERT_EQ(at, firstEnd + 1);
            }
            if (at >= classic.size()) {
                ASSERT_GT(outcome.failures, 0);
                if (at < classic.size() + RorEdar::SealMagicLength + RorEdar::DigestLength) {
                    ASSERT_EQ(Lines(outcome.log, "error"), (std::vector<std::string>{SealMismatch}));
                    ASSERT_FALSE(ApplyPassBegan(outcome));
                }
            }
        }
    }
    EXPECT_EQ(passed, 255);
}

// A seal cut short is no seal: the patch reads as an unsealed one, whose
// bytes after the end byte are unread, unless a seal is required.
TEST_F(SealTest, CutSealReadsAsUnsealed) {
    const Bytes classic = PatchFor(Digits, Lettered, Ops);
    const Bytes sealed = WithSeal(classic, Digits, Lettered);
    for (size_t cut : {1u, 50u, 103u}) {
        SCOPED_TRACE(cut);
        const Bytes patch = sealed.substr(0, sealed.size() - cut);
        Outcome outcome = Apply(Digits, patch);
        EXPECT_EQ(outcome.output, Lettered);
        EXPECT_EQ(outcome.failures, 0);
        outcome = Apply(Digits, patch, true);
        EXPECT_EQ(Lines(outcome.log, "error"), (std::vector<std::string>{NotSealed}));
        EXPECT_FALSE(ApplyPassBegan(outcome));
    }
}

TEST_F(SealTest, RequiredSeal) {
    const Bytes classic = PatchFor(Digits, Lettered, Ops);
    Outcome outcome = Apply(Digits, classic, true);
    EXPECT_EQ(outcome.log, (std::vector<std::string>{NotSealed}));
    EXPECT_EQ(outcome.output, "");
    outcome = Apply(Digits, WithSeal(classic, Digits, Lettered), true);
    EXPECT_EQ(outcome.output, Lettered);
    EXPECT_EQ(outcome.failures, 0);
}

// Larger than the hashing threads' blocks, so that the threads run and hand
// blocks over, with the faults each digest catches; and empty files.
TEST_F(SealTest, LargeAndEmptyFiles) {
    Bytes original(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>((i * 131) ^ (i >> 9));
    // A literal of the longest insert, so that the patch too is hashed on a thread.
    const Bytes literal = original.substr(7, 1052688);
    const Bytes result = "head" + original.substr(1000, 1052688) + literal + original.substr(0, 1052688) + "tail";
    const Bytes ops = Hex({0x30, 'h', 'e', 'a', 'd'}) + Hex({0xFB, 0xFF, 0xFF}) + BigEndian(1000) +
                      Hex({0xF2, 0xFF, 0xFF}) + literal + Hex({0xFB, 0xFF, 0xFF}) + BigEndian(0) +
                      Hex({0x30, 't', 'a', 'i', 'l', 0x0F, 0x0F});
    const Bytes classic = PatchFor(original, result, ops);
    ASSERT_TRUE(Apply(original, classic).output == result);
    const Bytes sealed = WithSeal(classic, original, result);
    Outcome outcome = Apply(original, sealed);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_TRUE(outcome.output == result);
    Bytes swapped = original;
    std::swap(swapped[500000], swapped[500001]);
    outcome = Apply(swapped, sealed);
    EXPECT_EQ(Lines(outcome.log, "error"), (std::vector<std::string>{WrongOriginal}));
    outcome = Apply(original, sealed, false, &swapped);
    EXPECT_EQ(Lines(outcome.log, "error"), (std::vector<std::string>{Corrupt}));

    const Bytes empty = WithSeal(PatchFor("", "", Hex({0x0F, 0x0F})), "", "");
    outcome = Apply("", empty);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(outcome.output, "");
}

// By names, as the wizard applies: a refused original leaves the folder as it
// was, an existing file at the new path included.
TEST_F(SealTest, ByNameNothingIsLeftBehind) {
    const Bytes sealed = WithSeal(PatchFor(Digits, Lettered, Ops), Digits, Lettered);
    struct Case {
        const char* name;
        Bytes original;
        Bytes patch;
        const char* error;
    };
    // Sealed as it is: its damage shows only when applied.
    const Bytes reservedTag =
        WithSeal(PatchFor(Digits, Lettered, Hex({0x10, 'A', 'B', 0x0D, 0x93, 0x00, 0x00, 0x10, 'C', 'D', 0x0F, 0x0F})),
                 Digits, Lettered);
    const std::string unknownTag = std::string("error ") + RorEdar::MsgUnknownTag;
    const Case cases[] = {
        {"byte-swapped original", Swapped, sealed, WrongOriginal},
        // The new file may be written before the original's digest is known;
        // the answer stays the wrong original alone.
        {"byte-swapped original, a reserved tag in the patch", Swapped, reservedTag, WrongOriginal},
        {"a reserved tag in the patch", Digits, reservedTag, unknownTag.c_str()},
        {"damaged patch", Digits, Flipped(sealed, 30), SealMismatch},
        {"wrong new file digest", Digits, Flipped(sealed, sealed.size() - 1), Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("original", c.original);
        Write("patch", c.patch);
        Write("new", "precious");
        std::vector<std::string> log;
        DADRorEdarCalculator engine;
        engine.SetReporter(new RecordingReporter(&log));
        engine.ApplyDiffByName(Path("original").c_str(), Path("new").c_str(), Path("patch").c_str(), nullptr);
        EXPECT_EQ(Lines(log, "error"), (std::vector<std::string>{c.error}));
        EXPECT_EQ(Read("new"), "precious");
        EXPECT_EQ(Names(), (std::vector<std::string>{"new", "original", "patch"}));
    }
}
