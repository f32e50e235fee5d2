#pragma once
// What the tests of applying share: a reporter that records instead of
// drawing or exiting, a filter for its log, and from tests/support a scratch
// folder of real files and patch builders.
#include <string>
#include <vector>

#include "progress/diff_progress.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/scratch_folder.h"

// Records every reporter call as one line; SetProgress answers false from
// call number stopAt on (counting from 1; 0: never).
class RecordingReporter : public DADDiffProgress {
public:
    explicit RecordingReporter(std::vector<std::string>* log, int stopAt = 0) : m_log(log), m_stopAt(stopAt) {}
    void StartPhase(LONG minimum, LONG maximum, const char* caption) override {
        m_log->push_back("start " + std::to_string(minimum) + " " + std::to_string(maximum) + " " + caption);
    }
    BOOL SetProgress(LONG position) override {
        m_log->push_back("progress " + std::to_string(position));
        return !(m_stopAt > 0 && ++m_calls >= m_stopAt);
    }
    void ReportError(const char* message) override { m_log->push_back(std::string("error ") + message); }
    void EndPhase() override { m_log->push_back("end"); }

private:
    std::vector<std::string>* m_log;
    int m_stopAt;
    int m_calls = 0;
};

// The lines of a log that begin with prefix, in order.
inline std::vector<std::string> Lines(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const auto& line : log)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}
