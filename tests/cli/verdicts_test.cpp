// One verdict per patch and original, whichever command gives it: info PATCH
// ORIGINAL, apply --check and apply agree on the status; info PATCH alone
// judges what it can without the original and says what it did not check.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "tests/cli/run_roredar.h"
#include "tests/engine/apply_support.h"
#include "tests/engine/seal_support.h"

namespace {

// Reads from the data folder fixed at build time, not from the scratch folder, so a test may
// damage or replace its scratch copies and still get the stored bytes here.
std::string Data(const std::string& name) { return Slurp(std::string(GEARLOFT_DATA_DIR) + "/" + name); }

// Builds the originals and freshly made patches that both tests share. Since SetUp asserts that
// each diff exits with 0, a failed diff skips the test body instead of letting it judge a patch
// that was never written.
class VerdictsTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        // The numbers run 0, 7, 14 and so on, wrap at i = 143 (1001 % 1000 = 1) and recur from i =
        // 1000, so the text holds its own content three times over, 26670 bytes in all.
        for (int i = 0; i < 3000; ++i) m_original += "line " + std::to_string(i * 7 % 1000) + "\n";
        // Bytes 9000 to 11999 give way to 16 new ones, so the new file needs a copy from either
        // side of the cut and a literal between them: 9000 + 16 + 14670 = 23686 bytes.
        m_new = m_original.substr(0, 9000) + "a new paragraph\n" + m_original.substr(12000);
        Write("o", m_original);
        Write("n", m_new);
        Write("empty", "");
        Write("other", m_original.substr(0, 5000));
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-q", "o", "n", "s.pat"}).status, 0);
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-q", "--no-seal", "o", "n", "u.pat"}).status, 0);
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-q", "--compact", "--no-seal", "o", "n", "c.pat"}).status, 0);
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-q", "--compact", "empty", "n", "z.pat"}).status, 0);
        // The commands run inside the scratch folder, so the stored originals are copied there to
        // be reached by bare name.
        for (const char* name : {"original.bin", "original-swapped.bin", "digits.txt"}) Write(name, Data(name));
    }
    std::string m_original;
    std::string m_new;
};

TEST_F(VerdictsTest, InfoWithTheOriginalCheckAndApplyAgree) {
    const Bytes unsealed = Read("u.pat");
    const Bytes compact = Read("c.pat");
    // A literal of the body changed, then sealed again over the damage.
    const size_t literal = unsealed.find("a new paragraph");
    // Without this stop, a missing literal would hand npos to Flipped as the offset to change.
    ASSERT_NE(literal, std::string::npos);
    struct Row {
        const char* name;
        Bytes patch;
        const char* original;
        int status;           // info PATCH ORIGINAL, apply --check, apply
        const char* verdict;  // its word in info's verdict line
        int alone;            // info PATCH
    };
    // Status 1 means the wrong original and leaves the patch "sound"; 3 means a damaged patch; 255
    // goes with "no verdict". The last column is lower where the fault shows only with the
    // original at hand: a body resealed after damage matches its seal, so info alone gives 0, and
    // 3 comes once the new file is rebuilt.
    const Row rows[] = {
        {"sealed", Read("s.pat"), "o", 0, "sound", 0},
        {"unsealed", unsealed, "o", 0, "sound", 0},
        {"classic, no end bytes", Data("no-end-byte.pat"), "original.bin", 0, "sound", 0},
        {"sealed, another original", Data("sealed.pat"), "original-swapped.bin", 1, "sound", 0},
        {"unsealed, another original", Data("base.pat"), "digits.txt", 1, "sound", 0},
        {"the seal's original digest damaged", Data("sealed-bad-original-digest.pat"), "original.bin", 1, "sound", 0},
        {"the seal's new digest damaged", Data("sealed-bad-new-digest.pat"), "original.bin", 3, "damaged", 0},
        {"a damaged body sealed again", WithSeal(Flipped(unsealed, literal), m_original, m_new), "o", 3, "damaged", 0},
        {"a compact body, then not the end byte", compact.substr(0, compact.size() - 2) + Hex({0x1F, 0x0F}), "o", 3,
         "damaged", 3},
        {"sealed compact from an empty original", Read("z.pat"), "empty", 0, "sound", 0},
        {"the same on another original", Read("z.pat"), "o", 1, "sound", 0},
        {"cut inside the totals", Data("cut-in-original-sum.pat"), "original.bin", 3, "damaged", 3},
        {"cut right after the signature", Data("cut-after-signature.pat"), "original.bin", 3, "damaged", 3},
        {"the seal does not match", Data("sealed-bad-patch-digest.pat"), "original.bin", 3, "damaged", 3},
        {"a reserved tag", Data("reserved-0c.pat"), "original.bin", 3, "damaged", 3},
        {"a wrong new byte sum", Data("wrong-new-sum.pat"), "original.bin", 3, "damaged", 0},
        {"a copy past the original", Data("copy-past-end.pat"), "original.bin", 3, "damaged", 3},
        {"totals declaring 2 GiB", Data("too-large-original.pat"), "original.bin", 255, "no verdict", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Write("t.pat", row.patch);
        const Ran info = RunRoredar(m_dir, {"info", "t.pat", row.original});
        EXPECT_EQ(info.status, row.status) << info.out;
        // The leading newline ties the match to the start of a line; the end stays open, so text
        // after the verdict word is accepted.
        EXPECT_NE(info.out.find(std::string("\nVerdict:            ") + row.verdict), std::string::npos) << info.out;
        EXPECT_EQ(info.out.find("Not checked:"), std::string::npos);
        EXPECT_EQ(RunRoredar(m_dir, {"apply", "-q", "--check", row.original, "t.pat"}).status, row.status);
        EXPECT_EQ(RunRoredar(m_dir, {"apply", "-q", row.original, "t.pat", "new"}).status, row.status);
        EXPECT_EQ(std::filesystem::exists(Path("new")), row.status == 0);
        // A file left by a row with status 0 would make the existence check fail for a later row
        // that must produce none. Removing a name that does not exist is no error.
        std::filesystem::remove(Path("new"));

        const Ran alone = RunRoredar(m_dir, {"info", "t.pat"});
        EXPECT_EQ(alone.status, row.alone) << alone.out;
        EXPECT_NE(alone.out.find("Not checked:        the original, the new file it makes (they need ORIGINAL)\n"),
                  std::string::npos)
            << alone.out;
    }
}

TEST_F(VerdictsTest, JsonGivesTheSameVerdict) {
    Write("t.pat", Data("sealed-bad-new-digest.pat"));
    using nlohmann::json;
    // Only standard output is parsed; any other text mixed into it would make parse throw and fail
    // the test.
    const json with = json::parse(RunRoredar(m_dir, {"info", "--json", "t.pat", "original.bin"}).out);
    EXPECT_EQ(with["verdict"], "damaged");
    EXPECT_EQ(with["damaged"], true);
    // The two-line message is a single entry, with neither the "roredar: " prefix nor the final
    // newline seen on standard error.
    EXPECT_EQ(with["problems"],
              json::array({"CRC failure : New derived file is corrupt.\nPatch file could be invalid"}));
    EXPECT_EQ(with["unchecked"], json::array());
    // The same patch turns "sound" here because its wrong new digest can only be noticed by
    // rebuilding the new file, which "unchecked" then has to admit.
    const json alone = json::parse(RunRoredar(m_dir, {"info", "--json", "t.pat"}).out);
    EXPECT_EQ(alone["verdict"], "sound");
    EXPECT_EQ(alone["unchecked"], json::array({"the original", "the new file it makes"}));
}

}  // namespace
