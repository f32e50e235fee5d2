// A stop asked through the reporter ends every phase of every form where it
// was asked: the engine reports "Aborting" in that phase, opens no other,
// and (asked to stop on a cancel) leaves by its stop exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/engine/compute_support.h"
#include "tests/engine/generated_inputs.h"
#include "tests/engine/phase_stop_reporter.h"

namespace {
using namespace GeneratedInputs;

class CancelTest : public ComputeTest {
protected:
    void SetUp() override {
        ComputeTest::SetUp();
        Random rng(22);
        m_original = TextLines(rng, 40000);
        m_new = Edit(rng, m_original) + RandomBytes(rng, 300000);
        m_patch = Diff(m_original, m_new);
    }

    // Runs form with a reporter that stops in phase at call n; the log.
    std::vector<std::string> Run(const std::string& form, const std::string& phase, int n) {
        std::vector<std::string> log;
        m_engine.SetReporter(new PhaseStopReporter(&log, phase, n));
        m_engine.SetStopRule(DADRorEdarCalculator::StopRule::OnCancel);
        try {
            if (form == "apply") {
                ApplyWithin(m_patch);
            } else {
                const Compute compute = form == "best"      ? &DADRorEdarCalculator::ComputeBestDiff
                                        : form == "compact" ? &DADRorEdarCalculator::ComputeCompactDiff
                                                            : &DADRorEdarCalculator::ComputeDiff;
                Diff(m_original, m_new, nullptr, compute);
            }
        } catch (RorEdar::CStopException* e) {
            e->Delete();
            log.push_back("stopped");
        }
        return log;
    }

    void ApplyWithin(const Bytes& patch) {
        Write("patch", patch);
        CStdioFile o(Path("original").c_str(), ReadFlags);
        CStdioFile n(Path("rebuilt").c_str(), CreateFlags);
        CStdioFile p(Path("patch").c_str(), ReadFlags);
        m_engine.ApplyDiff(&o, &n, &p, nullptr);
    }

    Bytes m_original, m_new, m_patch;
};

TEST_F(CancelTest, EveryPhaseStopsWhereAsked) {
    const std::map<std::string, std::vector<std::string>> phases = {
        {"classic", {"Pass 1 of 3:", "Pass 2 of 3:", "Pass 3 of 3:"}},
        {"best", {"Pass 1 of 2:", "Pass 2 of 2:"}},
        {"compact", {"Sorting:", "Matching:", "Compressing:"}},
        {"apply", {"Checking:", "Apply diff:"}},
    };
    for (const auto& [form, captions] : phases) {
        const std::map<std::string, int> calls = CallsByPhase(Run(form, "", 0));
        for (const std::string& caption : captions) {
            ASSERT_TRUE(calls.count(caption)) << form << " has no phase " << caption;
            ASSERT_GT(calls.at(caption), 0) << form << " " << caption << " never asks";
            // The first call, and one halfway. Phases that wait for threads
            // also ask at times: a later run may ask fewer times than that,
            // and then ends without a stop.
            for (int n : {1, std::max(1, calls.at(caption) / 2)}) {
                SCOPED_TRACE(form + " " + caption + " at call " + std::to_string(n));
                const std::vector<std::string> log = Run(form, caption, n);
                if (n > 1 && log.back() != "stopped") {
                    EXPECT_LT(CallsByPhase(log).at(caption), n);
                    continue;
                }
                ASSERT_GE(log.size(), 3u);
                EXPECT_EQ(log[log.size() - 2], "error Aborting");
                EXPECT_EQ(log.back(), "stopped");
                EXPECT_EQ(Lines(log, "start").back(), "start " + caption);
                EXPECT_EQ(m_engine.LastFailure().kind, RorEdar::FailureKind::Cancelled);
            }
        }
    }
}

}  // namespace

// The suffix sort cannot be stopped: stopped while it runs, the engine goes
// at once and the sorting thread keeps what it still uses until it ends.
TEST_F(CancelTest, AStoppedSortLeavesItsThreadWhatItUses) {
    Random rng(7);
    m_original = RandomBytes(rng, 6 << 20);
    for (const char* form : {"compact", "best"}) {
        SCOPED_TRACE(form);
        const std::vector<std::string> log = Run(form, form == std::string("best") ? "Pass 1 of 2:" : "Sorting:", 1);
        EXPECT_EQ(log.back(), "stopped");
    }
    m_original = m_original.substr(0, 1000);
    m_engine.SetReporter(new RecordingReporter(&m_log));
    EXPECT_EQ(Apply(m_original, Diff(m_original, m_new, nullptr, &DADRorEdarCalculator::ComputeCompactDiff)), m_new);
}
