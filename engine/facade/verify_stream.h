#pragma once
// Streams that keep nothing of what an application writes: one compares it
// with an expected file, so that a fresh patch can be checked without
// creating a file; one only counts it, for a dry run.
#include "platform/file/file.h"

namespace RorEdar {

class CVerifyStream : public CFile {
public:
    explicit CVerifyStream(CFile* expected) : m_expected(expected) {}

    void Write(const void* buffer, UINT count) override;
    DWORD GetPosition() const override { return static_cast<DWORD>(m_written); }
    DWORD GetLength() const override { return static_cast<DWORD>(m_written); }

    // True when every byte written matched and all of the expected file came.
    bool Matches();

private:
    CFile* m_expected;
    unsigned long long m_written = 0;
    bool m_differs = false;
};

class CDiscardStream : public CFile {
public:
    CDiscardStream() : CFile(0) {}
    void Write(const void*, UINT count) override { m_written += count; }
    DWORD GetPosition() const override { return static_cast<DWORD>(m_written); }
    DWORD GetLength() const override { return static_cast<DWORD>(m_written); }

private:
    unsigned long long m_written = 0;
};

}  // namespace RorEdar
