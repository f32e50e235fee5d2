#pragma once
// What the tests of applying share: a reporter that records instead of
// drawing or exiting, a scratch folder of real files, and patch builders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file/syscalls.h"
#include "progress/diff_progress.h"
#include "tests/support/patch_bytes.h"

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

// A scratch folder of real files, removed afterwards; the system calls are
// restored after every test.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        m_dir = std::filesystem::temp_directory_path() / ("gearloft_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        ActiveFileSysCalls() = SystemFileSysCalls();
        std::filesystem::remove_all(m_dir);
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    std::string Write(const std::string& name, const Bytes& data) const {
        std::ofstream(Path(name), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return Path(name);
    }
    Bytes Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Names in the folder, to show that no temporary file was left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
};
