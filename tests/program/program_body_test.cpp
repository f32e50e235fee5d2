// Compact bodies of programs: round trips on programs compiled for the test,
// and a model stream made hostile field by field, which must never turn into
// a crash or a wrong success.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/apply/program_original.h"
#include "engine/format/messages.h"
#include "engine/program/model/model_tables.h"
#include "tests/engine/compact_support.h"
#include "tests/engine/phase_stop_reporter.h"

using namespace RorEdar;
using program::ModelTables;

namespace {

Bytes ReadProgram(const std::string& name) {
    std::ifstream in(std::string(GEARLOFT_PROGRAMS_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The streams of a compact body, raw and packed, and the bytes around it.
struct SplitPatch {
    Bytes before;  // signature and totals
    int version = 0;
    int streams = 0;
    Bytes raw[MaxCompactStreams];
    Bytes packed[MaxCompactStreams];
    Bytes after;  // end bytes (and a seal, if any)
};

std::uint32_t Load32(const Bytes& b, size_t at) {
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

SplitPatch Split(const Bytes& patch) {
    SplitPatch s;
    s.before = patch.substr(0, CompactBodyAt);
    s.version = static_cast<unsigned char>(patch[CompactBodyAt + 5]);
    s.streams = CompactStreamsOf(s.version);
    size_t at = CompactBodyAt + CompactMarkerLength + 4;
    size_t data = at + 8 * static_cast<size_t>(s.streams);
    for (int k = 0; k < s.streams; ++k) {
        const std::uint32_t raw = Load32(patch, at + 8 * k), packed = Load32(patch, at + 8 * k + 4);
        s.packed[k] = patch.substr(data, packed);
        s.raw[k].resize(raw);
        if (raw) ZSTD_decompress(s.raw[k].data(), raw, s.packed[k].data(), packed);
        data += packed;
    }
    s.after = patch.substr(data);
    return s;
}

Bytes Join(const SplitPatch& s) {
    Bytes out = s.before + Bytes(reinterpret_cast<const char*>(CompactMarker), sizeof CompactMarker);
    out += static_cast<char>(s.version);
    DWORD body = 8 * s.streams;
    for (int k = 0; k < s.streams; ++k) body += static_cast<DWORD>(s.packed[k].size());
    out += BigEndian(body);
    for (int k = 0; k < s.streams; ++k) {
        out += BigEndian(static_cast<DWORD>(s.raw[k].size()));
        out += BigEndian(static_cast<DWORD>(s.packed[k].size()));
    }
    for (int k = 0; k < s.streams; ++k) out += s.packed[k];
    return out + s.after;
}

ModelTables Tables(const SplitPatch& s, std::uint64_t newLength) {
    ModelTables tables;
    const Bytes& raw = s.raw[StreamModel];
    EXPECT_TRUE(
        program::DecodeTables(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size(), newLength, tables));
    return tables;
}

Bytes Encoded(const ModelTables& tables) {
    const std::vector<std::uint8_t> bytes = program::EncodeTables(tables);
    return Bytes(bytes.begin(), bytes.end());
}

class ProgramBodyTest : public CompactTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        CompactTest::SetUp();
        m_old = ReadProgram(std::string("version1.") + GetParam());
        m_new = ReadProgram(std::string("version2.") + GetParam());
        if (m_old.empty() || m_new.empty()) GTEST_SKIP() << "no compiler made the " << GetParam() << " programs";
    }
    Bytes m_old, m_new;
};

TEST_P(ProgramBodyTest, RoundTripsAsAProgramBothWays) {
    for (const auto& [from, to] : {std::pair(m_old, m_new), std::pair(m_new, m_old)}) {
        const Bytes patch = CompactDiff(from, to);
        const SplitPatch split = Split(patch);
        ASSERT_EQ(split.version, CompactProgramVersion);
        const ModelTables tables = Tables(split, to.size());
        EXPECT_GT(tables.counts.references, 0u);
        EXPECT_GT(tables.counts.referencesPredicted, 0u);
        EXPECT_GT(tables.counts.structureFields, 0u);
        const CompactRun run = ApplyByName(from, patch);
        EXPECT_EQ(run.failures, 0);
        EXPECT_TRUE(run.rebuilt == to);
        // Another original, or one cut short: never a new file.
        for (const Bytes& other : {from.substr(0, from.size() / 2), to}) {
            const CompactRun wrong = ApplyByName(other, patch);
            EXPECT_GT(wrong.failures, 0);
            EXPECT_FALSE(wrong.left);
        }
    }
}

TEST_P(ProgramBodyTest, TurnedOffItIsTheFirstVersion) {
    Write("original", m_old);
    Write("new", m_new);
    DADRorEdarCalculator engine;
    engine.SetReporter(nullptr);
    engine.SetModelsPrograms(false);
    {
        CStdioFile o(Path("original").c_str(), ReadFlags);
        CStdioFile n(Path("new").c_str(), ReadFlags);
        CStdioFile p(Path("patch").c_str(), CreateFlags);
        engine.ComputeCompactDiff(&o, &n, &p, nullptr);
        p.Close();
    }
    const Bytes plain = Read("patch");
    EXPECT_EQ(Split(plain).version, CompactVersion);
    EXPECT_TRUE(ApplyByName(m_old, plain).rebuilt == m_new);
}

// The copies of a raw control stream, as the writer aligned the files by them.
program::CAlignment AlignmentOf(const Bytes& controls) {
    program::CAlignment alignment;
    size_t at = 0;
    const auto varint = [&] {
        std::uint64_t value = 0;
        for (int shift = 0; at < controls.size(); shift += 7) {
            const auto byte = static_cast<unsigned char>(controls[at++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) break;
        }
        return value;
    };
    std::uint64_t made = 0;
    std::int64_t previousEnd = 0;
    while (at < controls.size()) {
        const std::uint64_t control = varint();
        const std::uint64_t length = control >> 2;
        if ((control & 3) != KindInsert) {
            const std::uint64_t distance = varint();
            const std::int64_t start = previousEnd + static_cast<std::int64_t>((distance >> 1) ^ (~(distance & 1) + 1));
            alignment.Add(made, static_cast<std::uint64_t>(start), length);
            previousEnd = start + static_cast<std::int64_t>(length);
        }
        made += length;
    }
    alignment.Finish();
    return alignment;
}

// The reader lists and predicts the fields in an order of work of its own:
// what it gives is the writer's prediction made in place, also where code
// sections come out of the file's order or overlap, or take in the data
// whose structures have fields of their own.
TEST_P(ProgramBodyTest, ReadersPredictionIsTheWriters) {
    const SplitPatch split = Split(CompactDiff(m_old, m_new));
    const ModelTables tables = Tables(split, m_new.size());
    const program::CAlignment alignment = AlignmentOf(split.raw[StreamControls]);
    const auto* data = reinterpret_cast<const std::uint8_t*>(m_old.data());
    const std::size_t size = m_old.size();
    const std::optional<program::ProgramImage> parsed = program::ParseProgram(data, size);
    ASSERT_TRUE(parsed);
    program::ProgramImage reversed = *parsed, overlapping = *parsed, allCode = *parsed;
    for (program::Section& s : allCode.sections) s.executable = true;
    std::reverse(reversed.sections.begin(), reversed.sections.end());
    for (program::Section s : parsed->sections)
        if (s.executable && s.fileSize > 8) {
            s.fileOffset += 3;
            s.fileSize -= 3;
            overlapping.sections.push_back(s);
        }
    for (const program::ProgramImage& image : {*parsed, reversed, overlapping, allCode}) {
        std::vector<std::uint8_t> expected(data, data + size);
        const program::CZeroGranules zeros(data, size);
        const program::CPredictor predictor(image, zeros, alignment, tables);
        program::WritePredictions(program::ModelledFields(image, data, size), predictor, expected.data());
        ASSERT_FALSE(std::equal(expected.begin(), expected.end(), data));
        const Bytes& controls = split.packed[StreamControls];
        CPredictedOriginal predicted(data, size, {}, image, tables,
                                     {std::vector<BYTE>(controls.begin(), controls.end()),
                                      static_cast<DWORD>(split.raw[StreamControls].size()),
                                      static_cast<DWORD>(m_new.size())});
        // Reads of an odd length cut fields in two.
        std::vector<std::uint8_t> got(size);
        for (std::size_t at = 0; at < size; at += 1001)
            predicted.Read(got.data() + at, at, std::min<std::size_t>(1001, size - at), [] {});
        EXPECT_TRUE(got == expected) << image.sections.size() << " sections";
    }
}

// Each hostile model is refused as damage, and nothing is left behind; so is
// a model that reads well but predicts otherwise than the writer did.
TEST_P(ProgramBodyTest, HostileModelsAreDamageNeverASuccess) {
    const SplitPatch good = Split(CompactDiff(m_old, m_new));
    const ModelTables tables = Tables(good, m_new.size());
    const std::uint64_t newLength = m_new.size();
    struct Case {
        const char* name;
        std::function<Bytes()> model;
        bool mayHaveNoEffect = false;  // then it must still never give a wrong file
    };
    auto with = [&](std::function<void(ModelTables&)> change) {
        return [=] {
            ModelTables t = tables;
            change(t);
            return Encoded(t);
        };
    };
    const Bytes raw = good.raw[StreamModel];
    const Case cases[] = {
        {"empty", [] { return Bytes(); }},
        {"cut", [&] { return raw.substr(0, raw.size() - 1); }},
        {"a byte more", [&] { return raw + '\0'; }},
        {"unknown container", [&] { return '\x09' + raw.substr(1); }},
        {"unknown architecture", [&] { return raw.substr(0, 1) + '\x02' + raw.substr(2); }},
        {"a section count beyond the bytes",
         [&] {
             // With counts of one byte each, the count of new sections is the seventh.
             ModelTables t = tables;
             t.counts = {};
             const Bytes plain = Encoded(t);
             return plain.substr(0, 6) + Bytes("\xff\xff\xff\xff\x0f", 5) + plain.substr(7);
         }},
        {"a new section past the new length", with([&](ModelTables& t) { t.newSections.back().fileSize = newLength; })},
        {"one section of the original too many", with([](ModelTables& t) { t.sectionShift.push_back(0); })},
        {"one too few", with([](ModelTables& t) { t.sectionShift.pop_back(); })},
        {"sections moved", with([](ModelTables& t) {
             for (auto& shift : t.sectionShift) shift += 0x1000;
         }),
         true},
        {"new sections elsewhere", with([](ModelTables& t) {
             for (auto& s : t.newSections) s.address += 16;
         })},
        {"a correction everywhere", with([](ModelTables& t) {
             t.corrections.clear();
             for (std::uint64_t key = 0; key < 64; ++key) t.corrections.push_back({key, 5});
         }),
         true},
        {"a key twice",
         [&] {
             ModelTables t = tables;
             t.corrections = {{3, 1}, {3, 1}};
             return Encoded(t);
         }},
    };
    for (const Case& c : cases) {
        SplitPatch bad = good;
        bad.raw[StreamModel] = c.model();
        bad.packed[StreamModel] = Zstd(bad.raw[StreamModel]);
        const CompactRun run = ApplyByName(m_old, Join(bad));
        if (run.left) {
            EXPECT_TRUE(run.failures == 0 && run.rebuilt == m_new) << c.name;
        }
        if (!c.mayHaveNoEffect) {
            EXPECT_GT(run.failures, 0) << c.name;
        }
        EXPECT_EQ(run.left, run.failures == 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramBodyTest, ::testing::Values("so", "pie", "exe"));

}  // namespace

namespace {
// Stopped through the reporter at any call of the phases a program body
// runs in, making or applying one, the engine stops there.
class ProgramBodyCancelTest : public CompactTest {};

TEST_F(ProgramBodyCancelTest, EveryCallOfItsPhasesStops) {
    const Bytes original = ReadProgram("version1.so"), changed = ReadProgram("version2.so");
    if (original.empty() || changed.empty()) GTEST_SKIP() << "no compiler made the programs";
    Write("original", original);
    Write("new", changed);
    auto run = [&](bool apply, const std::string& phase, int stopAt) {
        std::vector<std::string> log;
        DADRorEdarCalculator engine;
        engine.SetReporter(new PhaseStopReporter(&log, phase, stopAt));
        engine.SetStopRule(DADRorEdarCalculator::StopRule::OnCancel);
        try {
            CStdioFile o(Path("original").c_str(), CFile::modeRead | CFile::typeBinary);
            CStdioFile p(Path(apply ? "patch" : "made").c_str(),
                         apply ? CFile::modeRead | CFile::typeBinary
                               : CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
            CStdioFile n(Path(apply ? "rebuilt" : "new").c_str(),
                         apply ? CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary
                               : CFile::modeRead | CFile::typeBinary);
            if (apply) engine.ApplyDiff(&o, &n, &p, nullptr);
            else engine.ComputeCompactDiff(&o, &n, &p, nullptr);
            (apply ? n : p).Close();
        } catch (RorEdar::CStopException* e) {
            e->Delete();
            log.push_back("stopped");
        } catch (CException* e) {
            ExceptionGuard guard(e);
            log.push_back("exception");
        }
        return log;
    };
    run(false, "", 0);
    std::rename(Path("made").c_str(), Path("patch").c_str());
    for (const auto& [apply, phase] : {std::pair(false, "Matching:"), std::pair(true, "Apply diff:")}) {
        const std::map<std::string, int> all = CallsByPhase(run(apply, "", 0));
        ASSERT_TRUE(all.count(phase)) << phase;
        const int calls = all.at(phase);
        ASSERT_GT(calls, 0) << phase;
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::string(phase) + " at call " + std::to_string(n));
            const std::vector<std::string> log = run(apply, phase, n);
            ASSERT_EQ(log.back(), "stopped");
            EXPECT_EQ(log[log.size() - 2], "error Aborting");
        }
    }
}
}  // namespace
