#pragma once
// A stream that writes nothing: it compares what is written to it with an
// expected file, so that applying a fresh patch can be checked without
// creating a file.
#include "platform/file/file.h"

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
