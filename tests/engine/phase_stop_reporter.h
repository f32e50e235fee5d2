#pragma once
// A reporter that stops the engine in a chosen phase, for the tests of
// cancelling.
#include <map>
#include <string>
#include <vector>

#include "progress/diff_progress.h"

// Logs as the recording reporter does; SetProgress answers false from the
// n-th call of the phase captioned stopIn on (0: never).
class PhaseStopReporter : public DADDiffProgress {
public:
    PhaseStopReporter(std::vector<std::string>* log, std::string stopIn, int n)
        : m_log(log), m_stopIn(std::move(stopIn)), m_n(n) {}
    void StartPhase(LONG, LONG, const char* caption) override {
        m_log->push_back(std::string("start ") + caption);
        m_inPhase = m_stopIn == caption;
    }
    BOOL SetProgress(LONG) override {
        m_log->push_back("progress");
        if (m_inPhase) ++m_calls;
        return !(m_n > 0 && m_calls >= m_n);
    }
    void ReportError(const char* message) override { m_log->push_back(std::string("error ") + message); }
    void EndPhase() override { m_log->push_back("end"); }

private:
    std::vector<std::string>* m_log;
    std::string m_stopIn;
    int m_n;
    bool m_inPhase = false;
    int m_calls = 0;
};

// SetProgress calls in each phase of log, by caption.
inline std::map<std::string, int> CallsByPhase(const std::vector<std::string>& log) {
    std::map<std::string, int> calls;
    std::string phase;
    for (const std::string& line : log) {
        if (line.rfind("start ", 0) == 0) calls[phase = line.substr(6)] += 0;
        else if (line == "progress") ++calls[phase];
    }
    return calls;
}
