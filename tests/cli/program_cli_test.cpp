// roredar on two programs: the compact patch models them unless told not
// to, and info names the model in text and JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/cli/run_roredar.h"
#include "tests/support/scratch_folder.h"

namespace {
using nlohmann::json;

// Diffs two versions of a shared library twice with --compact, with and without the program model,
// then checks the rebuilt file and what info tells of each patch. SetUp copies both versions into
// the scratch folder, so that the commands can use bare names.
class ProgramCliTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        for (const char* name : {"v1.so", "v2.so"})
            std::filesystem::copy_file(std::string(GEARLOFT_DATA_DIR) + "/programs/" + name, Path(name));
    }
};

TEST_F(ProgramCliTest, CompactModelsProgramsAndInfoSaysSo) {
    // m.pat and p.pat differ in one option, --no-program-model, so what info tells apart below
    // comes from the model.
    ASSERT_EQ(RunRoredar(m_dir, {"diff", "-f", "-q", "--compact", "v1.so", "v2.so", "m.pat"}).status, 0);
    ASSERT_EQ(
        RunRoredar(m_dir, {"diff", "-f", "-q", "--compact", "--no-program-model", "v1.so", "v2.so", "p.pat"}).status,
        0);
    ASSERT_EQ(RunRoredar(m_dir, {"apply", "-f", "-q", "v1.so", "m.pat", "out"}).status, 0);
    EXPECT_EQ(Read("out"), Read("v2.so"));

    const Ran text = RunRoredar(m_dir, {"info", "m.pat", "v1.so"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("Form:               compact (version 2)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Program:            ELF, x86-64\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("References:         "), std::string::npos) << text.out;

    const json model = json::parse(RunRoredar(m_dir, {"info", "--json", "m.pat"}).out);
    EXPECT_EQ(model["compact"]["version"], 2);
    const json& facts = model["program_model"];
    EXPECT_EQ(facts["container"], "ELF");
    EXPECT_EQ(facts["architecture"], "x86-64");
    EXPECT_GT(facts["references"].get<long long>(), 0);
    EXPECT_GT(facts["referencesPredicted"].get<long long>(), 0);
    // Predicted references are counted among the references: they can reach that number but not
    // pass it.
    EXPECT_LE(facts["referencesPredicted"].get<long long>(), facts["references"].get<long long>());
    // The model's compressed size is given in two places, which have to agree.
    EXPECT_EQ(facts["model"]["compressed"], model["compact"]["streams"]["model"]["compressed"]);

    const json plain = json::parse(RunRoredar(m_dir, {"info", "--json", "p.pat"}).out);
    EXPECT_EQ(plain["compact"]["version"], 1);
    // Without a model these members are absent, not null or zero.
    EXPECT_FALSE(plain.contains("program_model"));
    EXPECT_FALSE(plain["compact"]["streams"].contains("model"));
}

}  // namespace
