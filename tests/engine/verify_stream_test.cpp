/*
 * Feeds a CVerifyStream a list of chunks per case, then checks the length it counted and whether
 * it accepts them as the expected file.
 */
#include <gtest/gtest.h>

#include "engine/facade/verify_stream.h"
#include "tests/engine/apply_support.h"

namespace {
using RorEdar::CVerifyStream;
class VerifyStreamTest : public ScratchFolder {};
}  // namespace

// What is written is compared with the expected file, never stored.
TEST_F(VerifyStreamTest, MatchesOnlyTheWholeExpectedFile) {
    const Bytes expected = Bytes(5000, 'e') + "tail";
    struct Case {
        const char* name;
        std::vector<Bytes> writes;
        bool matches;
    };
    // The first row cuts the 5004 bytes as 4999 + 1 + 2 + 2, so pieces end inside both the run and
    // the tail.
    const Case cases[] = {
        {"the same bytes in pieces", {Bytes(4999, 'e'), "e", "ta", "il"}, true},
        {"in one piece", {expected}, true},
        {"one byte differs", {Bytes(5000, 'e'), "tall"}, false},
        {"shorter", {Bytes(5000, 'e'), "tai"}, false},
        {"longer", {expected, "!"}, false},
        {"nothing written", {}, false},
    };
    Write("expected", expected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew per case, so that each comparison starts at the file's first byte.
        CFile file(Path("expected").c_str(), CFile::modeRead);
        CVerifyStream stream(&file);
        size_t length = 0;
        for (const Bytes& w : c.writes) {
            stream.Write(w.data(), static_cast<UINT>(w.size()));
            length += w.size();
        }
        // The length counts what was written even on a mismatch: 5005 for the longer row.
        EXPECT_EQ(stream.GetLength(), length);
        EXPECT_EQ(stream.Matches(), c.matches);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"expected"});
}
