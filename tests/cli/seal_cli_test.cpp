// The seal from the command line: what diff writes, how info, apply,
// apply --check and --require-seal judge sealed, unsealed and damaged
// patches, and the exit statuses they give.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/run_roredar.h"
#include "tests/engine/apply_support.h"
#include "tests/engine/seal_support.h"
#include "tests/reference/reference_diff.h"

namespace {
// Runs diff, info and apply on a generated original and new file and compares exit statuses,
// messages and rebuilt bytes. The fixture makes one sealed and one unsealed patch of the same
// pair; the tests then flip, cut or extend those bytes, write them as t.pat and let the program
// judge them. ClassicRead is a second, independent reader that shows the sealed patch still works
// without knowledge of seals. The statuses met here are 0 for success, 1 for another original, 2
// for wrong arguments, 3 for a damaged patch and 255 for other failures.
const char* const WrongOriginal = "roredar: Original file is not the file the diff was created with.\n";
// Stands both for operations that cannot be carried out and for a rebuilt file that does not fit
// its digest.
const char* const Corrupt = "roredar: CRC failure : New derived file is corrupt.\nPatch file could be invalid\n";
// Takes precedence over Corrupt: a sealed patch with a changed body is reported by its seal, not
// by what its operations would do.
const char* const SealMismatch = "roredar: Patch file is damaged (its seal does not match)\n";

// A reader that knows the classic format alone: it stops at the first end
// byte and never looks further.
Bytes ClassicRead(const Bytes& original, const Bytes& patch, size_t signatureLength) {
    // at() throws past the end, so a patch cut inside an operation fails the test instead of
    // reading foreign memory. The cast keeps bytes from 0x80 up from turning negative.
    auto byte = [&](size_t at) { return static_cast<unsigned char>(patch.at(at)); };
    Bytes out;
    // The 16 bytes after the signature are the totals, which this reader skips without checking
    // them.
    for (size_t at = signatureLength + 16; at < patch.size();) {
        const int op = byte(at++);
        // The low four bits choose the operation and the width of its fields, the high four are
        // the top part of the length.
        const int tag = op & 15;
        const int nibble = op >> 4;
        if (tag == 15) break;
        // Tags 12 to 14 carry no data here; reading goes on at the next byte.
        if (tag >= 12) continue;
        const int form = tag % 3;
        // Each form starts where the shorter one ends: 1 to 16 without a length byte, 17 to 4112
        // with one, from 4113 with two. So 0x19 has tag 9 and nibble 1, which is form 0 and length
        // 2.
        const size_t length = form == 0   ? nibble + 1
                              : form == 1 ? nibble * 256 + byte(at) + 17
                                          : nibble * 65536 + byte(at) * 256 + byte(at + 1) + 4113;
        // The form is also the number of length bytes just read, so this steps to the literal
        // bytes or the offset.
        at += form;
        // Tags 0 to 2 are literals, whose bytes stand in the patch itself; the rest copy from the
        // original.
        if (tag < 3) {
            out += patch.substr(at, length);
            at += length;
            continue;
        }
        size_t offset = 0;
        // The offset is big-endian and absolute in the original: two bytes for tags 3 to 5, three
        // for 6 to 8, four for 9 to 11.
        for (int i = 0; i < 2 + (tag - 3) / 3; ++i) offset = offset * 256 + byte(at++);
        out += original.substr(offset, length);
    }
    return out;
}

// Gives each test a folder with the original o, the new file n, the sealed s.pat, the unsealed
// u.pat and w, an original with two bytes swapped. Tests write their own patches as t.pat.
class SealCliTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        m_original.resize(60000);
        unsigned state = 7;
        // A fixed seed gives the same bytes in each run. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        for (char& c : m_original) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        // 20000 kept bytes, 12 inserted, 500 left out, 30000 more kept and then 4000 from the
        // start again: 54012 bytes that need literals as well as copies going forward and back.
        m_new =
            m_original.substr(0, 20000) + "an insertion" + m_original.substr(20500, 30000) + m_original.substr(0, 4000);
        Write("o", m_original);
        Write("n", m_new);
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-f", "-q", "o", "n", "s.pat"}).status, 0);
        // The same pair without the seal, so m_unsealed.size() is also the place in m_sealed where
        // the seal begins.
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-f", "-q", "--no-seal", "o", "n", "u.pat"}).status, 0);
        m_sealed = Read("s.pat");
        m_unsealed = Read("u.pat");
        // Two adjacent bytes that differ, swapped: length and byte sum stay.
        m_swapped = m_original;
        size_t at = 100;
        while (m_swapped[at] == m_swapped[at + 1]) ++at;
        // Swapping equal bytes would give back the original, and no test could then expect a
        // mismatch; hence the search for a differing pair.
        std::swap(m_swapped[at], m_swapped[at + 1]);
        Write("w", m_swapped);
    }
    // Names in the folder other than those the fixture made.
    std::vector<std::string> Extra() const {
        std::vector<std::string> extra;
        // t.pat counts as expected because the tests write it themselves. What is left is output
        // or a temporary file that a run should not have kept.
        for (const std::string& name : Names())
            if (name != "o" && name != "n" && name != "w" && name != "s.pat" && name != "u.pat" && name != "t.pat")
                extra.push_back(name);
        return extra;
    }

    Bytes m_original, m_new, m_swapped, m_sealed, m_unsealed;
};
}  // namespace

// The engine's bytes stay as they are, the seal follows them, and a reader
// that knows nothing of seals rebuilds the new file from the sealed patch.
TEST_F(SealCliTest, DiffSealsAfterTheEnginesBytes) {
    // Signatures of 11 and 8 bytes, so that no position may rest on one fixed length.
    for (const char* signature : {"RorEdar0001", "Quorlend"}) {
        SCOPED_TRACE(signature);
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-f", "-q", "--signature", signature, "o", "n", "t.pat"}).status, 0);
        ASSERT_EQ(
            RunRoredar(m_dir, {"diff", "-f", "-q", "--no-seal", "--signature", signature, "o", "n", "c.pat"}).status,
            0);
        const Bytes sealed = Read("t.pat");
        const Bytes classic = Read("c.pat");
        EXPECT_TRUE(classic == Reference::ComputeDiff(m_original, m_new, signature));
        // 104 bytes are the magic of 8 and three SHA-256 digests of 32 each: patch, original, new
        // file.
        ASSERT_EQ(sealed.size(), classic.size() + 104);
        EXPECT_TRUE(sealed == WithSeal(classic, m_original, m_new));
        EXPECT_TRUE(ClassicRead(m_original, sealed, std::strlen(signature)) == m_new);
        std::filesystem::remove(Path("c.pat"));
    }
}

// A byte sum cannot see two bytes swapped; the seal can, and nothing is written.
TEST_F(SealCliTest, ByteSwappedOriginal) {
    Ran ran = RunRoredar(m_dir, {"info", "u.pat", "w"});
    EXPECT_EQ(ran.status, 0) << "unsealed: only the byte sum, which cannot tell";
    ran = RunRoredar(m_dir, {"info", "s.pat", "w"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.out.find("Original file:      does not match (length 60000, byte sum " +
                           std::to_string(ByteSum(m_original)) + ", SHA-256 " +
                           RorEdar::DigestText(Sha256Of(m_swapped)) + ")\n"),
              std::string::npos)
        << ran.out;
    // In the text the verdict is on the patch alone, so it stays sound beside an original that
    // does not match.
    EXPECT_NE(ran.out.find("Verdict:            sound\n"), std::string::npos);

    // With -f the existing x might be replaced, so its old contents show that the refusal came
    // first. The next run names y, which does not exist and must not appear.
    Write("x", "precious");
    ran = RunRoredar(m_dir, {"apply", "-f", "-q", "w", "s.pat", "x"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, WrongOriginal);
    EXPECT_EQ(Read("x"), "precious");
    ran = RunRoredar(m_dir, {"apply", "-f", "-q", "w", "s.pat", "y"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Extra(), (std::vector<std::string>{"x"}));

    ran = RunRoredar(m_dir, {"apply", "-f", "-q", "--check", "w", "s.pat"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, WrongOriginal);
}

// Exit statuses of info (without and with ORIGINAL) and apply --check, one
// patch per row; apply gives the status of apply --check.
TEST_F(SealCliTest, VerdictsAndExitStatuses) {
    // Offset of the seal in m_sealed. From there the magic is at 0, the patch digest at 8, the
    // original's at 40 and the new file's at 72, which is where the rows below flip a byte.
    const size_t seal = m_unsealed.size();
    struct Case {
        const char* name;
        Bytes patch;
        int info;              // info PATCH
        int infoWithOriginal;  // info PATCH o
        int check;             // apply --check o PATCH
        // All that apply --check prints to standard error; empty where it succeeds.
        std::string checkErr;
    };
    // The flipped new file digest passes info even with the original, since only apply compares
    // the rebuilt bytes with it. In the copy row, 0x19 copies 2 bytes from offset 59999 and so
    // ends at 60001, one past the 60000 there are. In the last row, 0x00 gives the single literal
    // x where the totals promise two bytes.
    const Case cases[] = {
        {"sealed", m_sealed, 0, 0, 0, ""},
        {"unsealed", m_unsealed, 0, 0, 0, ""},
        {"flipped patch digest", Flipped(m_sealed, seal + 8), 3, 3, 3, SealMismatch},
        {"flipped original digest", Flipped(m_sealed, seal + 40), 0, 1, 1, WrongOriginal},
        {"flipped new file digest", Flipped(m_sealed, seal + 72), 0, 3, 3, Corrupt},
        {"flipped byte in the body", Flipped(m_sealed, seal / 2), 3, 3, 3, SealMismatch},
        {"flipped byte in the seal's magic", Flipped(m_sealed, seal + 2), 3, 3, 3, SealMismatch},
        // Not exactly the second end byte and a seal after the first end
        // byte: a classic patch's unread bytes.
        {"seal after three end bytes", WithSeal(m_unsealed + Hex({0x0F}), m_original, m_new), 0, 0, 0, ""},
        {"seal after one end byte", WithSeal(m_unsealed.substr(0, seal - 1), m_original, m_new), 0, 0, 0, ""},
        {"second end byte changed", Flipped(m_sealed, seal - 1), 0, 0, 0, ""},
        {"cut inside the totals", m_unsealed.substr(0, 20), 3, 3, 3, Corrupt},
        {"cut inside the operations", m_unsealed.substr(0, seal / 2), 3, 3, 3, Corrupt},
        {"copy past the original's length",
         PatchFor(m_original, "xy", Hex({0x19}) + BigEndian(59999) + Hex({0x0F, 0x0F})), 3, 3, 3, Corrupt},
        {"operations shorter than the new length", PatchFor(m_original, "xy", Hex({0x00, 'x', 0x0F, 0x0F})), 3, 3, 3,
         Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("t.pat", c.patch);
        EXPECT_EQ(RunRoredar(m_dir, {"info", "t.pat"}).status, c.info);
        EXPECT_EQ(RunRoredar(m_dir, {"info", "t.pat", "o"}).status, c.infoWithOriginal);
        Ran ran = RunRoredar(m_dir, {"apply", "-f", "-q", "--check", "o", "t.pat"});
        EXPECT_EQ(ran.status, c.check);
        EXPECT_EQ(ran.err, c.checkErr);
        // The real run has to end with the status that the dry run foretold.
        ran = RunRoredar(m_dir, {"apply", "-f", "-q", "o", "t.pat", "x"});
        EXPECT_EQ(ran.status, c.check);
        if (c.check == 0) {
            EXPECT_TRUE(Read("x") == m_new);
        }
        // remove only returns false where a failed apply left no x. After it the folder must hold
        // nothing more, such as a temporary file under another name.
        std::filesystem::remove(Path("x"));
        EXPECT_EQ(Extra(), std::vector<std::string>{});
    }
    // Another signature is no verdict on the patch: 255, and the one it carries is named.
    Ran ran = RunRoredar(m_dir, {"info", "--signature", "Quorlend", "s.pat"});
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err,
              "roredar: Incorrect difference header\nroredar: The patch carries the signature RorEdar0001 "
              "(--signature RorEdar0001)\n");
    // apply stops at the same header but does not name the signature found, as info does.
    ran = RunRoredar(m_dir, {"apply", "-f", "-q", "--check", "--signature", "Quorlend", "o", "s.pat"});
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err, "roredar: Incorrect difference header\n");
}

// A new file that ends as a seal begins: its unsealed patch ends so too, and
// is no sealed patch for any reader.
TEST_F(SealCliTest, NewFileEndingInTheSealsMagic) {
    // 8 bytes of magic and 94 more make 102; with the two end bytes that follow them in the
    // classic patch they fill exactly the 104 bytes where a seal would stand.
    const Bytes tail =
        Bytes(reinterpret_cast<const char*>(RorEdar::SealMagic), RorEdar::SealMagicLength) + Bytes(94, 'z');
    Write("m", m_new + tail);
    for (const char* form : {"--no-seal", "--best", "--compact"}) {
        SCOPED_TRACE(form);
        std::vector<std::string> args = {"diff", "-q", "-f", "--no-seal", "o", "m", "t.pat"};
        // --no-seal is in the list already, so only the other two forms are added to it.
        if (std::string(form) != "--no-seal") args.insert(args.begin() + 2, form);
        ASSERT_EQ(RunRoredar(m_dir, args).status, 0);
        const Bytes patch = Read("t.pat");
        // Confirms that the classic patch really has the magic at the seal's place; otherwise the
        // checks below would prove nothing.
        if (std::string(form) == "--no-seal") {
            EXPECT_EQ(patch.substr(patch.size() - 104, RorEdar::SealMagicLength), tail.substr(0, 8));
        }
        Ran ran = RunRoredar(m_dir, {"info", "t.pat", "o"});
        EXPECT_EQ(ran.status, 0) << ran.out;
        EXPECT_NE(ran.out.find("Sealed:             no\n"), std::string::npos) << ran.out;
        EXPECT_EQ(RunRoredar(m_dir, {"apply", "-q", "--check", "o", "t.pat"}).status, 0);
        ran = RunRoredar(m_dir, {"apply", "-q", "o", "t.pat", "x"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_TRUE(Read("x") == m_new + tail);
        std::filesystem::remove(Path("x"));
    }
    std::filesystem::remove(Path("m"));
}

TEST_F(SealCliTest, InfoShowsTheSealAndTheNewFilesDigest) {
    Ran ran = RunRoredar(m_dir, {"info", "s.pat", "o"});
    EXPECT_EQ(ran.status, 0);
    // One string over four lines, so their order and that nothing stands between them are checked
    // too.
    EXPECT_NE(ran.out.find("Sealed:             yes\nNew file SHA-256:   " + RorEdar::DigestText(Sha256Of(m_new)) +
                           "\nOriginal file:      matches (length, byte sum and SHA-256)\nVerdict:            sound\n"),
              std::string::npos)
        << ran.out;
    // Byte 40 lies behind the 11 bytes of signature and 16 of totals, among the operations. The
    // magic is whole, so the seal is recognised and its patch digest disagrees.
    Write("t.pat", Flipped(m_sealed, 40));
    ran = RunRoredar(m_dir, {"info", "t.pat"});
    EXPECT_EQ(ran.status, 3);
    EXPECT_NE(ran.out.find("Sealed:             yes, but it does not match\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("Verdict:            damaged: the seal does not match the patch\n"), std::string::npos);
    // A damaged magic: the bytes there are no seal, and no digest is read from them.
    Write("t.pat", Flipped(m_sealed, m_unsealed.size() + 2));
    ran = RunRoredar(m_dir, {"info", "t.pat"});
    EXPECT_EQ(ran.status, 3);
    EXPECT_NE(ran.out.find("New file SHA-256:   unknown (the seal is damaged)\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("Verdict:            damaged: the seal's magic is damaged\n"), std::string::npos);
}

TEST_F(SealCliTest, InfoJson) {
    using nlohmann::json;
    Ran ran = RunRoredar(m_dir, {"info", "--json", "s.pat", "o"});
    EXPECT_EQ(ran.status, 0);
    const json sealed = json::parse(ran.out);
    EXPECT_EQ(sealed["signature"], "RorEdar0001");
    EXPECT_EQ(sealed["totalsComplete"], true);
    EXPECT_EQ(sealed["originalLength"], 60000);
    EXPECT_EQ(sealed["newLength"], m_new.size());
    EXPECT_EQ(sealed["newByteSum"], ByteSum(m_new));
    EXPECT_EQ(sealed["endByte"], true);
    EXPECT_EQ(sealed["sealed"], true);
    EXPECT_EQ(sealed["sealMatches"], true);
    EXPECT_EQ(sealed["newSha256"], RorEdar::DigestText(Sha256Of(m_new)));
    EXPECT_EQ(sealed["originalSha256"], RorEdar::DigestText(Sha256Of(m_original)));
    EXPECT_EQ(sealed["damaged"], false);
    EXPECT_EQ(sealed["problems"], json::array());
    EXPECT_EQ(sealed["original"]["path"], "o");
    EXPECT_EQ(sealed["original"]["matches"], true);
    EXPECT_EQ(sealed["verdict"], "sound");
    // Each byte of the new file comes from a literal or a copy, so the two counts add up to its
    // length.
    EXPECT_EQ(sealed["literalBytes"].get<long long>() + sealed["copiedBytes"].get<long long>(),
              static_cast<long long>(m_new.size()));

    ran = RunRoredar(m_dir, {"info", "--json", "s.pat", "w"});
    EXPECT_EQ(ran.status, 1);
    // Unlike the text form, the JSON verdict takes the original into account.
    EXPECT_EQ(json::parse(ran.out)["verdict"], "other original");

    Write("t.pat", m_unsealed.substr(0, 18));  // two bytes into the original byte sum
    ran = RunRoredar(m_dir, {"info", "--json", "t.pat"});
    EXPECT_EQ(ran.status, 3);
    const json cut = json::parse(ran.out);
    EXPECT_EQ(cut["totalsComplete"], false);
    EXPECT_EQ(cut["originalLength"], 60000);
    // A total that is cut off is null, not a number made of the bytes that are there; the length
    // before it is still given.
    EXPECT_TRUE(cut["originalByteSum"].is_null());
    EXPECT_TRUE(cut["newSha256"].is_null());
    EXPECT_EQ(cut["sealed"], false);
    EXPECT_EQ(cut["verdict"], "damaged");
    EXPECT_EQ(cut["problems"], json::array({"the patch ends inside its totals block"}));
}

// Names and signatures are bytes: what is not UTF-8 shows as U+FFFD, and
// as it is in hexadecimal beside it; valid UTF-8 stays as it is.
TEST_F(SealCliTest, InfoJsonOfNamesThatAreNotUtf8) {
    using nlohmann::json;
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string patch, signature, original;
        std::string patchShown, signatureShown, originalShown;
        const char *patchHex, *signatureHex, *originalHex;  // nullptr: no such member
    };
    // One U+FFFD stands for each bad byte: two for the overlong C0 80, three for the surrogate ED
    // A0 80, while the valid C3 A9 stays. The hexadecimal covers the whole name, good bytes
    // included, and is there only if something was replaced.
    const Case cases[] = {
        {"p\xff.pat", "RorEdar0001", "o", "p" + replacement + ".pat", "RorEdar0001", "o", "70ff2e706174", nullptr,
         nullptr},
        {"s\xc3\xa9.pat", "S\xfe", "o\xc0\x80", "s\xc3\xa9.pat", "S" + replacement, "o" + replacement + replacement,
         nullptr, "53fe", "6fc080"},
        {"\xed\xa0\x80.pat", "RorEdar0001", "o", replacement + replacement + replacement + ".pat", "RorEdar0001", "o",
         "eda0802e706174", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patchHex ? c.patchHex : c.patch);
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-f", "-q", "--signature", c.signature, "o", "n", c.patch}).status, 0);
        // The same bytes under the odd name, so that the original still matches and info ends with
        // 0.
        if (c.original != "o") Write(c.original, m_original);
        const Ran ran = RunRoredar(m_dir, {"info", "--json", "--signature", c.signature, c.patch, c.original});
        EXPECT_EQ(ran.status, 0) << ran.err;
        const json facts = json::parse(ran.out);
        EXPECT_EQ(facts["patch"], c.patchShown);
        EXPECT_EQ(facts["signature"], c.signatureShown);
        EXPECT_EQ(facts["original"]["path"], c.originalShown);
        // A const json must not be indexed by a key it lacks, so contains is asked first and a
        // missing member compares as null.
        EXPECT_EQ(facts.contains("patchHex") ? facts["patchHex"] : json(nullptr),
                  c.patchHex ? json(c.patchHex) : json());
        EXPECT_EQ(facts.contains("signatureHex") ? facts["signatureHex"] : json(nullptr),
                  c.signatureHex ? json(c.signatureHex) : json());
        EXPECT_EQ(facts["original"].contains("pathHex") ? facts["original"]["pathHex"] : json(nullptr),
                  c.originalHex ? json(c.originalHex) : json());
        EXPECT_EQ(facts["verdict"], "sound");
    }
}

TEST_F(SealCliTest, RequireSeal) {
    // u.pat is a good patch that applies without this option; it is refused as 255, not as damaged
    // with 3.
    Ran ran = RunRoredar(m_dir, {"apply", "-f", "-q", "--require-seal", "o", "u.pat", "x"});
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err, "roredar: Patch file is not sealed\n");
    EXPECT_EQ(Extra(), std::vector<std::string>{});
    ran = RunRoredar(m_dir, {"apply", "-f", "-q", "--require-seal", "--check", "o", "u.pat"});
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err, "roredar: Patch file is not sealed\n");
    ran = RunRoredar(m_dir, {"apply", "-f", "-q", "--require-seal", "o", "s.pat", "x"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(Read("x") == m_new);
}

// A dry run draws the bars of a real one and writes nothing.
TEST_F(SealCliTest, CheckWritesNothing) {
    // RunRoredar removes its own capture files before it returns, so the names can be compared
    // directly.
    const std::vector<std::string> before = Names();
    Ran ran = RunRoredar(m_dir, {"apply", "-f", "--check", "o", "s.pat"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "");
    EXPECT_NE(ran.err.find("Checking: done\n"), std::string::npos) << ran.err;  // a line per phase off a terminal
    EXPECT_NE(ran.err.find("Apply diff: done\n"), std::string::npos) << ran.err;
    EXPECT_EQ(Names(), before);
    // --check takes no new file and a real apply needs one; both mistakes are wrong usage, found
    // before anything is written.
    EXPECT_EQ(RunRoredar(m_dir, {"apply", "-f", "--check", "o", "s.pat", "x"}).status, 2);
    EXPECT_EQ(RunRoredar(m_dir, {"apply", "-f", "o", "s.pat"}).status, 2);
    EXPECT_EQ(Names(), before);
}
