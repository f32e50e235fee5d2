/*
 * Checks how DADDiffFileHeader writes its signature to a file and verifies it there, through CFile
 * and through CArchive. The file tests share one scratch file, "patch", which is rewritten for
 * each case and read back as raw bytes. Besides acceptance or the exception's cause, they check
 * the file position afterwards, since whatever follows the signature is read from there. The last
 * test needs no file and looks only at the runtime class record.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/format/header.h"
#include "platform/core/exception.h"
#include "platform/file/archive.h"
#include "platform/file/file.h"
#include "tests/engine/apply_support.h"

namespace {
class HeaderTest : public ScratchFolder {
protected:
    // LoadFrom on a file holding data, from position start: the archive
    // exception's cause, or -1 when it succeeded (position then in at).
    int Load(const char* signature, const Bytes& data, LONG start, DWORD* at) {
        Write("patch", data);
        CFile file(Path("patch").c_str(), CFile::modeRead);
        file.Seek(start, CFile::begin);
        DADDiffFileHeader header(signature);
        try {
            header.LoadFrom(&file);
        } catch (CException* e) {
            ExceptionGuard guard(e);
            // No case expects -2, so an exception of another class fails the comparison in the
            // caller.
            if (!e->IsKindOf(RUNTIME_CLASS(CArchiveException))) return -2;
            return static_cast<CArchiveException*>(e)->m_cause;
        }
        *at = file.GetPosition();
        return -1;
    }
};
}  // namespace

TEST_F(HeaderTest, LoadFromVerifiesAndStandsRightAfterTheSignature) {
    struct Case {
        const char* name;
        const char* signature;
        Bytes data;
        LONG start;
        int cause;  // -1: accepted
        DWORD at;
    };
    const Bytes tail(10000, 'q');  // far more than the archive reads ahead
    // Positions count from the beginning of the file: starting at 3, the eleven characters of
    // "RorEdar0001" end at 14. On a rejection the position is neither set by Load nor compared.
    const Case cases[] = {
        {"signature then anything", "Quorlend", "Quorlend" + tail, 0, -1, 8},
        {"from a later start", "RorEdar0001", "xyz" + Bytes("RorEdar0001") + tail, 3, -1, 14},
        {"seven bytes against eight", "Quorlend", "Quorlen", 0, CArchiveException::endOfFile, 0},
        {"another signature", "Quorlend", "RorEdar0001" + tail, 0, CArchiveException::badSchema, 0},
        {"a zero byte ends the text early", "Quorlend", Bytes("Quor\0end", 8) + tail, 0, CArchiveException::badSchema,
         0},
        {"empty signature always matches", "", tail, 0, -1, 0},
        {"empty signature on an empty file", "", "", 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD at = 0;
        EXPECT_EQ(Load(c.signature, c.data, c.start, &at), c.cause);
        if (c.cause == -1) {
            EXPECT_EQ(at, c.at);
        }
    }
    const std::string longSignature(300, 'L');
    DWORD at = 0;
    EXPECT_EQ(Load(longSignature.c_str(), longSignature + tail, 0, &at), -1);
    EXPECT_EQ(at, 300u);
    // 299 matching bytes and a wrong last one: the length suffices, so the cause is badSchema, not
    // endOfFile.
    EXPECT_EQ(Load(longSignature.c_str(), longSignature.substr(0, 299) + "M", 0, &at), CArchiveException::badSchema);
}

TEST_F(HeaderTest, SaveToThenLoadFromRoundTrips) {
    for (const char* signature : {"RorEdar0001", "Quorlend", ""}) {
        SCOPED_TRACE(signature);
        DADDiffFileHeader header(signature);
        {
            CFile file(Path("patch").c_str(), CFile::modeCreate | CFile::modeReadWrite);
            // Two bytes in front make the signature start at 2, so saving or loading from the
            // file's beginning would show; "Quorlend" must end at 10.
            file.Write("ab", 2);
            header.SaveTo(&file);
            EXPECT_EQ(file.GetPosition(), 2 + std::strlen(signature));
            file.Write("++", 2);
            file.Seek(2, CFile::begin);
            header.LoadFrom(&file);
            EXPECT_EQ(file.GetPosition(), 2 + std::strlen(signature));
            file.Close();
        }
        // Loading must leave the file's bytes as they were, with the text on both sides intact.
        EXPECT_EQ(Read("patch"), "ab" + Bytes(signature) + "++");
    }
}

TEST_F(HeaderTest, SerializeFollowsTheArchiveDirection) {
    DADDiffFileHeader header("Quorlend");
    {
        CFile file(Path("patch").c_str(), CFile::modeCreate | CFile::modeReadWrite);
        CArchive store(&file, CArchive::store);
        header.Serialize(store);
        // The archive buffers what it stores, so it is closed before the file it writes to.
        store.Close();
        file.Close();
    }
    EXPECT_EQ(Read("patch"), "Quorlend");
    CFile file(Path("patch").c_str(), CFile::modeRead);
    CArchive load(&file, CArchive::load);
    header.Serialize(load);  // verifies: no exception
    // Same length, last byte different: only a comparison of the whole signature rejects it.
    Write("patch", "Quorlenx");
    CFile other(Path("patch").c_str(), CFile::modeRead);
    CArchive wrong(&other, CArchive::load);
    try {
        header.Serialize(wrong);
        ADD_FAILURE() << "accepted another signature";
    } catch (CException* e) {
        ExceptionGuard guard(e);
        EXPECT_EQ(static_cast<CArchiveException*>(e)->m_cause, CArchiveException::badSchema);
    }
    DADDiffFileHeader lenient("Quorlend");
    // The rejected load has already moved this file's position, so it is rewound for the next
    // archive.
    other.Seek(0, CFile::begin);
    CArchive unverified(&other, CArchive::load);
    lenient.ReadSignature(unverified, FALSE);  // consumed, not judged
    unverified.Close();
    EXPECT_EQ(other.GetPosition(), 8u);
}

TEST(HeaderRecord, IsRegisteredWithoutFactory) {
    CRuntimeClass* record = CRuntimeClass::FromName("DADDiffFileHeader");
    // Stops the test here on a null record, which the lines below dereference.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, DADDiffFileHeader("x").GetRuntimeClass());
    EXPECT_EQ(record->m_wSchema, 0xFFFFu);
    EXPECT_EQ(record->m_nObjectSize, static_cast<int>(sizeof(DADDiffFileHeader)));
    EXPECT_EQ(record->CreateObject(), nullptr);
    EXPECT_EQ(record->m_pBaseClass, RUNTIME_CLASS(CObject));
}
