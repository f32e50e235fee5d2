// The facade: a patch of each form made, sealed, checked and committed only
// when all went well; a cancel stops any of its runs without ending the
// process; phases known by identity.
#include "engine/facade/patch_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "engine/format/seal.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"
#include "tests/engine/apply_support.h"

namespace {
using RorEdar::CPatchEngine;
using RorEdar::FailureKind;
using RorEdar::PatchForm;

// A new file that reads otherwise once told to: what the check of a fresh
// patch meets when NEW changes under it.
class CChangingFile : public CFile {
public:
    explicit CChangingFile(const std::string& path) : CFile(path.c_str(), CFile::modeRead) {}
    // Once m_changed is set, each read that returns data has the lowest bit of its first byte
    // flipped. XOR with 1 alters a byte whatever its value ('A', 0x41, reads as '@', 0x40), so the
    // contents are sure to differ while the count returned stays true. A read of nothing leaves
    // the buffer alone.
    UINT Read(void* buffer, UINT count) override {
        const UINT got = CFile::Read(buffer, count);
        if (m_changed && got > 0) static_cast<BYTE*>(buffer)[0] ^= 1;
        return got;
    }
    bool m_changed = false;
};

// Records the reporter's calls and the engine's phase at each start; stops
// at progress call stopAt (from 1; 0: never); can run a step at a phase.
class PhaseReporter : public RecordingReporter {
public:
    PhaseReporter(std::vector<std::string>* log, int stopAt) : RecordingReporter(log, stopAt), m_log(log) {}
    // The base logs the start first, so the log already holds this phase when m_atStart runs. The
    // engine must have moved to the new phase before it calls the reporter, or the caption
    // compared here would belong to the phase before.
    void StartPhase(LONG minimum, LONG maximum, const char* caption) override {
        RecordingReporter::StartPhase(minimum, maximum, caption);
        if (m_engine) {
            EXPECT_STREQ(RorEdar::CaptionOf(m_engine->CurrentPhase()), caption);
            m_phases.push_back(m_engine->CurrentPhase());
        }
        if (m_atStart) m_atStart(caption);
    }
    // Not owned. It stays null unless a test sets it, because the engine takes the reporter in its
    // constructor and so can't exist first; while null, no phases are recorded.
    const CPatchEngine* m_engine = nullptr;
    std::vector<RorEdar::Phase> m_phases;
    // Gets the caption of the phase just begun; an empty function is skipped.
    std::function<void(const std::string&)> m_atStart;
    std::vector<std::string>* m_log;
};

// Told the kind of each failure beside its text.
class KindRecorder : public RorEdar::CPatchProgress {
public:
    // Keeps reports in the order they came, duplicates included, so a test can compare the whole
    // sequence.
    void ReportFailure(FailureKind kind, const char* message) override { m_reports.emplace_back(kind, message); }
    std::vector<std::pair<FailureKind, std::string>> m_reports;
};

// Holds the inputs in the scratch folder as "o" and "n". The engine's output goes to p.pat and the
// calculator's to calc.pat, so both can be read and compared in one test.
class PatchEngineTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        Bytes original;
        unsigned state = 11;
        // A fixed generator instead of a random one, so each run sees the same bytes. The unsigned
        // product wraps modulo 2^32 and the shift keeps the top six bits, giving values 0 to 63:
        // the first state is 3548745448, which gives 52.
        for (int i = 0; i < 90000; ++i) original += static_cast<char>((state = state * 1103515245u + 12345u) >> 26);
        m_original = Write("o", original);
        // Leaves out bytes 0 to 99 and 40100 to 49999 and puts 14 new bytes between the two kept
        // stretches of 40000. The new file is 80014 bytes long and needs both copies and an
        // insert.
        m_new = Write("n", original.substr(100, 40000) + "some new bytes" + original.substr(50000));
    }

    // The patch the calculator itself writes, sealed as roredar seals it.
    Bytes CalculatorPatch(PatchForm form, bool seal) {
        DADRorEdarCalculator engine;
        engine.SetReporter(nullptr);
        CFile original(m_original.c_str(), CFile::modeRead);
        CFile newFile(m_new.c_str(), CFile::modeRead);
        CReplacementFile patch;
        EXPECT_TRUE(patch.OpenReplacement(Path("calc.pat").c_str(), 0644, {&original, &newFile}, nullptr));
        if (form == PatchForm::Classic) engine.ComputeDiff(&original, &newFile, &patch, nullptr);
        if (form == PatchForm::Best) engine.ComputeBestDiff(&original, &newFile, &patch, nullptr);
        if (form == PatchForm::Compact) engine.ComputeCompactDiff(&original, &newFile, &patch, nullptr);
        // The seal is appended after the operations and before the commit, since calc.pat is read
        // back right after it.
        if (seal) RorEdar::AppendSeal(&original, &newFile, &patch);
        patch.Commit();
        return Read("calc.pat");
    }

    // Takes the new file from the caller so that a test can pass one that changes. It doesn't
    // commit the patch itself: that is left to the engine, so p.pat tells whether the engine
    // judged the run good.
    RorEdar::Failure Make(CPatchEngine& engine, CFile& newFile, PatchForm form, bool seal = true) {
        CFile original(m_original.c_str(), CFile::modeRead);
        CReplacementFile patch;
        EXPECT_TRUE(patch.OpenReplacement(Path("p.pat").c_str(), 0644, {&original, &newFile}, nullptr));
        RorEdar::MakeOptions options;
        options.form = form;
        options.seal = seal;
        return engine.Make(original, newFile, patch, options);
    }

    // Opens the new file afresh on each call, so no read position carries over from a run that was
    // stopped midway.
    RorEdar::Failure MakeOf(CPatchEngine& engine, PatchForm form) {
        CFile newFile(m_new.c_str(), CFile::modeRead);
        return Make(engine, newFile, form);
    }

    std::string m_original;
    std::string m_new;
};

TEST_F(PatchEngineTest, MakesTheCalculatorsBytesSealedAndChecked) {
    for (PatchForm form : {PatchForm::Classic, PatchForm::Best, PatchForm::Compact}) {
        for (bool seal : {true, false}) {
            SCOPED_TRACE(static_cast<int>(form) * 2 + seal);
            std::vector<std::string> log;
            PhaseReporter reporter(&log, 0);
            CPatchEngine engine(&reporter);
            CFile newFile(m_new.c_str(), CFile::modeRead);
            // A Failure tests true when something went wrong, so false here means success.
            EXPECT_FALSE(Make(engine, newFile, form, seal));
            // Compared inside EXPECT_TRUE, so a mismatch doesn't print two whole patches.
            EXPECT_TRUE(Read("p.pat") == CalculatorPatch(form, seal));
            // The check applies it in the phases that applying shows.
            const auto starts = Lines(log, "start ");
            // Fatal, because the next line indexes size() - 2, which would wrap around with fewer
            // than two starts.
            ASSERT_GE(starts.size(), 2u);
            EXPECT_NE(starts[starts.size() - 2].find(RorEdar::CaptionChecking), std::string::npos);
            EXPECT_NE(starts.back().find(RorEdar::CaptionApplying), std::string::npos);
            EXPECT_TRUE(Lines(log, "error ").empty());
        }
    }
}

TEST_F(PatchEngineTest, APatchThatDoesNotRebuildNewIsNotCommitted) {
    std::vector<std::string> log;
    PhaseReporter reporter(&log, 0);
    CPatchEngine engine(&reporter);
    CChangingFile newFile(m_new);
    // The file changes only when checking begins. The patch is thus computed from the true
    // contents, and the check then reads others.
    reporter.m_atStart = [&](const std::string& caption) {
        if (caption == RorEdar::CaptionChecking) newFile.m_changed = true;
    };
    const RorEdar::Failure failure = Make(engine, newFile, PatchForm::Classic);
    EXPECT_EQ(failure.kind, FailureKind::VerificationFailed);
    EXPECT_EQ(failure.message, "Verification failed: the patch does not rebuild " + m_new);
    // Comparing the whole list also proves that the failure is reported once, with the text that
    // is returned.
    EXPECT_EQ(Lines(log, "error "), std::vector<std::string>{"error " + failure.message});
    EXPECT_FALSE(std::filesystem::exists(Path("p.pat")));
}

// Stopped at every progress call in turn: Cancelled, nothing committed, no
// phase begun after the stop, and the process goes on.
TEST_F(PatchEngineTest, ACancelStopsEveryRunAndCommitsNothing) {
    {
        CPatchEngine maker;
        CFile newFile(m_new.c_str(), CFile::modeRead);
        ASSERT_FALSE(Make(maker, newFile, PatchForm::Classic));
        // Moved away so that p.pat is free: the runs below write there, and its absence shows that
        // a stopped run committed nothing.
        std::filesystem::rename(Path("p.pat"), Path("sound.pat"));
    }
    using Run = std::function<RorEdar::Failure(CPatchEngine&)>;
    const std::pair<const char*, Run> runs[] = {
        {"classic", [&](CPatchEngine& e) { return MakeOf(e, PatchForm::Classic); }},
        {"best", [&](CPatchEngine& e) { return MakeOf(e, PatchForm::Best); }},
        {"compact", [&](CPatchEngine& e) { return MakeOf(e, PatchForm::Compact); }},
        {"apply",
         [&](CPatchEngine& e) {
             return e.ApplyByName(m_original.c_str(), Path("sound.pat").c_str(), Path("p.pat").c_str(), {});
         }},
        {"check",
         [&](CPatchEngine& e) {
             CFile original(m_original.c_str(), CFile::modeRead);
             CFile patch(Path("sound.pat").c_str(), CFile::modeRead);
             RorEdar::ReadOptions options;
             // Lets the check go on past failures, so a cancel has to end it even in this mode.
             options.stopAtFirstFailure = false;
             return e.Check(original, patch, options);
         }},
    };
    for (const auto& [name, run] : runs) {
        // Has no bound of its own: a run with five progress calls is cancelled for stopAt 1 to 5
        // and completes at 6, which leaves the loop.
        for (int stopAt = 1;; ++stopAt) {
            SCOPED_TRACE(std::string(name) + " stopped at " + std::to_string(stopAt));
            std::vector<std::string> log;
            PhaseReporter reporter(&log, stopAt);
            CPatchEngine engine(&reporter);
            const RorEdar::Failure failure = run(engine);
            if (!failure) {  // past the last progress call
                // Completing at 3 or later means at least two progress calls were made, so the
                // loop did test some cancels.
                EXPECT_GT(stopAt, 2);
                break;
            }
            EXPECT_EQ(failure.kind, FailureKind::Cancelled);
            EXPECT_EQ(Lines(log, "error "), std::vector<std::string>{std::string("error ") + RorEdar::MsgAborting});
            EXPECT_FALSE(std::filesystem::exists(Path("p.pat")));
            size_t stop = 0;
            while (log[stop].rfind("error ", 0) != 0) ++stop;
            // Looks from the first error line on; ends of phases may still follow there, but no
            // start.
            for (size_t i = stop; i < log.size(); ++i) EXPECT_EQ(log[i].rfind("start ", 0), std::string::npos);
            // Keeps a run that reports Cancelled without end from looping forever.
            ASSERT_LT(stopAt, 1000);
        }
        // The completed run may have left its output, which would make the next run's first cancel
        // look like a commit. Removing a file that isn't there is no error.
        std::filesystem::remove(Path("p.pat"));
    }
}

TEST_F(PatchEngineTest, PhasesAreKnownByIdentity) {
    using RorEdar::Phase;
    std::vector<std::string> log;
    PhaseReporter reporter(&log, 0);
    CPatchEngine engine(&reporter);
    // Set before Make, so that every phase from the first is recorded.
    reporter.m_engine = &engine;
    CFile newFile(m_new.c_str(), CFile::modeRead);
    ASSERT_FALSE(Make(engine, newFile, PatchForm::Compact));
    EXPECT_EQ(reporter.m_phases, (std::vector<Phase>{Phase::CompactSorting, Phase::CompactMatching,
                                                     Phase::CompactCompressing, Phase::Checking, Phase::Applying}));
    // The phase is cleared once the run is over, not left at the last one.
    EXPECT_EQ(engine.CurrentPhase(), Phase::None);
}

// A dry run goes on after a failure and reports the rest; the first decides.
TEST_F(PatchEngineTest, CheckReportsEveryFailureAndReturnsTheFirst) {
    // Neither the length nor the bytes match the original the patch was made from: 5000 against
    // 90000.
    Write("other", Bytes(5000, 'x'));
    CFile newFile(m_new.c_str(), CFile::modeRead);
    {
        CPatchEngine maker;
        // Made without a seal, so the failures counted below arise without one.
        ASSERT_FALSE(Make(maker, newFile, PatchForm::Classic, false));
    }
    for (bool stops : {false, true}) {
        std::vector<std::string> log;
        PhaseReporter reporter(&log, 0);
        CPatchEngine engine(&reporter);
        CFile original(Path("other").c_str(), CFile::modeRead);
        CFile patch(Path("p.pat").c_str(), CFile::modeRead);
        RorEdar::ReadOptions options;
        options.stopAtFirstFailure = stops;
        const RorEdar::Failure failure = engine.Check(original, patch, options);
        EXPECT_EQ(failure.kind, FailureKind::WrongOriginal);
        EXPECT_EQ(failure.message, RorEdar::MsgWrongOriginal);
        // Stopping changes only how many failures are reported, one or two; the kind and message
        // returned are the same both ways.
        EXPECT_EQ(Lines(log, "error ").size(), stops ? 1u : 2u);
    }
}

// The reporter that asks for kinds gets each where the engine reported it.
TEST_F(PatchEngineTest, AKindedReporterIsToldEachFailuresKind) {
    Write("other", Bytes(5000, 'x'));
    {
        CPatchEngine maker;
        CFile newFile(m_new.c_str(), CFile::modeRead);
        ASSERT_FALSE(Make(maker, newFile, PatchForm::Classic, false));
    }
    KindRecorder reporter;
    CPatchEngine engine(&reporter);
    CFile original(Path("other").c_str(), CFile::modeRead);
    CFile patch(Path("p.pat").c_str(), CFile::modeRead);
    RorEdar::ReadOptions options;
    options.stopAtFirstFailure = false;
    EXPECT_EQ(engine.Check(original, patch, options).kind, FailureKind::WrongOriginal);
    // The order matters: the wrong original is reported first and is also what Check returns, and
    // the damage follows as a second report.
    const std::vector<std::pair<FailureKind, std::string>> expected = {{FailureKind::WrongOriginal,
                                                                        RorEdar::MsgWrongOriginal},
                                                                       {FailureKind::Damaged, RorEdar::MsgCorrupt}};
    EXPECT_EQ(reporter.m_reports, expected);
}

}  // namespace
