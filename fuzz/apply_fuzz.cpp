// Checks that any bytes applied as a patch to a small original, through the
// real file layer, give exactly the new file and the messages that a plain
// model of the format gives: never a byte past the declared new length, and
// success only when the result is what the totals (and a seal) say.
#include <algorithm>
#include <cstring>

#include "engine/calculator.h"
#include "engine/format/format.h"
#include "engine/format/seal.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace {
using Bytes = std::vector<std::uint8_t>;
using namespace RorEdar;

// Declared new lengths this large are folded down, so that a run stays quick
// and small on disk; lengths past the engine's range stay as they are.
constexpr DWORD kMaxFuzzOutput = 1u << 20;
// The original: the first bytes of the fixtures' original, few enough that
// its checking pass does not dominate a run.

const char* const kUnknownTag = "Unknown tag in diff file - possibly created by a more recent RorEdar";
const char* const kWrongOriginal = "Original file is not the file the diff was created with.";
const char* const kCorrupt = "CRC failure : New derived file is corrupt.\nPatch file could be invalid";
const char* const kSealMismatch = "Patch file is damaged (its seal does not match)";

DWORD ReadTotal(const std::uint8_t* at) {
    return (DWORD(at[0]) << 24) | (DWORD(at[1]) << 16) | (DWORD(at[2]) << 8) | DWORD(at[3]);
}

void WriteTotal(std::uint8_t* at, DWORD value) {
    for (int i = 3; i >= 0; --i, value >>= 8) at[i] = static_cast<std::uint8_t>(value);
}

// What applying must give, worked out on bytes in memory.
struct Outcome {
    bool badHeader = false;
    bool seekFails = false;  // a copy from 2^31 or more, which no file can seek to
    Bytes written;
    std::vector<std::string> messages;
};

bool DigestIs(const std::uint8_t* data, size_t count, const std::uint8_t* digest) {
    RorEdar::CSha256 sha;
    sha.Add(data, count);
    const RorEdar::Digest got = sha.Finish();
    return std::memcmp(got.data(), digest, RorEdar::DigestLength) == 0;
}

// Where the first end byte is, the operations read from at on as applying
// reads them; patch.size() when there is none.
size_t EndOfOperations(const Bytes& patch, size_t at) {
    while (at < patch.size()) {
        const int op = patch[at++];
        const int tag = op & 0x0F;
        if (tag == TagEnd) return at - 1;
        if (tag >= TagReservedFirst) continue;
        const int form = tag % 3;
        if (at + form > patch.size()) break;
        const size_t length = form == FormShort    ? (op >> 4) + ShortBias
                              : form == FormMedium ? (op >> 4) * 256 + patch[at] + MediumBias
                                                   : (op >> 4) * 65536 + patch[at] * 256 + patch[at + 1] + LongBias;
        at += form + (tag <= TagInsertLong ? length : 2 + (tag - TagCopy2Short) / 3);
    }
    return patch.size();
}

Outcome Model(const Bytes& patch, const Bytes& original) {
    Outcome outcome;
    const size_t signatureLength = std::strlen(DefaultSignature);
    if (patch.size() < signatureLength || std::memcmp(patch.data(), DefaultSignature, signatureLength) != 0) {
        outcome.badHeader = true;
        outcome.messages.push_back("Incorrect difference header");
        return outcome;
    }
    size_t at = signatureLength;
    auto next = [&](std::uint8_t& byte) {
        if (at >= patch.size()) return false;
        byte = patch[at++];
        return true;
    };
    auto number = [&](int width) {
        DWORD value = 0;
        std::uint8_t byte;
        for (int i = 0; i < width && next(byte); ++i) value = value * 256 + byte;
        return value;
    };
    DWORD totals[4];
    for (DWORD& total : totals) total = number(4);
    const bool complete = at == signatureLength + TotalsBlockLength;
    if (totals[0] > MaxFileLength || totals[2] > MaxFileLength) {
        outcome.messages.push_back("Patch file declares a file too large (2 GiB or more): " +
                                   Fuzz::ScratchPath("patch"));
        return outcome;
    }
    // Sealed: exactly 1 + SealLength bytes follow the first end byte, the
    // first of them 0F; the rest must then be a seal. The patch and the
    // original are judged before anything is written.
    const size_t endAt = EndOfOperations(patch, at);
    const bool sealed = endAt != patch.size() && patch.size() - endAt == 2 + SealLength && patch[endAt + 1] == EndByte;
    const size_t sealAt = sealed ? endAt + 2 : 0;
    const std::uint8_t* seal = sealed ? &patch[sealAt + SealMagicLength] : nullptr;
    if (sealed) {
        if (std::memcmp(&patch[sealAt], SealMagic, SealMagicLength) != 0 || !DigestIs(patch.data(), sealAt, seal)) {
            outcome.messages.push_back(kSealMismatch);
            return outcome;
        }
        if (totals[0] != original.size() || totals[1] != Fuzz::ByteSum(original) ||
            !DigestIs(original.data(), original.size(), seal + DigestLength)) {
            outcome.messages.push_back(kWrongOriginal);
            return outcome;
        }
    }
    const size_t bound = totals[2];
    long long asked = 0;
    std::uint8_t op;
    while (next(op)) {
        const int tag = op & 0x0F;
        if (tag == TagEnd) break;
        if (tag >= TagReservedFirst) {
            outcome.messages.push_back(kUnknownTag);
            continue;
        }
        const int form = tag % 3;
        std::uint8_t extra[2] = {0, 0};
        if ((form >= 1 && !next(extra[0])) || (form == 2 && !next(extra[1]))) continue;
        const long long length = form == FormShort    ? (op >> 4) + ShortBias
                                 : form == FormMedium ? (op >> 4) * 256 + extra[0] + MediumBias
                                                      : (op >> 4) * 65536 + extra[0] * 256 + extra[1] + LongBias;
        asked += length;
        const size_t take = static_cast<size_t>(std::min<long long>(length, bound - outcome.written.size()));
        if (tag <= TagInsertLong) {
            size_t got = std::min(take, patch.size() - at);
            outcome.written.insert(outcome.written.end(), patch.begin() + at, patch.begin() + at + got);
            at = got == take ? std::min(patch.size(), at + static_cast<size_t>(length)) : patch.size();
        } else {
            const DWORD offset = number(2 + (tag - TagCopy2Short) / 3);
            if (take == 0) continue;
            if (offset > MaxFileLength) {
                outcome.seekFails = true;
                return outcome;
            }
            size_t from = std::min<size_t>(offset, original.size());
            size_t got = std::min(take, original.size() - from);
            outcome.written.insert(outcome.written.end(), original.begin() + from, original.begin() + from + got);
        }
    }
    if (totals[0] != original.size() || totals[1] != Fuzz::ByteSum(original))
        outcome.messages.push_back(kWrongOriginal);
    if (!complete || asked != totals[2] || outcome.written.size() != totals[2] ||
        Fuzz::ByteSum(outcome.written) != totals[3] ||
        (sealed && !DigestIs(outcome.written.data(), outcome.written.size(), seal + 2 * DigestLength)))
        outcome.messages.push_back(kCorrupt);
    return outcome;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    Bytes patchBytes(data, data + size);
    const size_t newLengthAt = std::strlen(DefaultSignature) + 8;
    if (size >= newLengthAt + 4) {
        DWORD declared = ReadTotal(&patchBytes[newLengthAt]);
        if (declared > kMaxFuzzOutput && declared <= MaxFileLength)
            WriteTotal(&patchBytes[newLengthAt], declared & (kMaxFuzzOutput - 1));
    }
    const std::string patchPath = Fuzz::ScratchPath("patch");
    const std::string newPath = Fuzz::ScratchPath("new");
    Fuzz::WriteWholeFile(patchPath, patchBytes.data(), patchBytes.size());

    DADRorEdarCalculator engine;
    auto* reporter = new CRecordingProgress;
    engine.SetReporter(reporter);
    // The model knows classic patches only; compact bodies have compact_fuzz.
    engine.SetReadsCompactBodies(false);
    int thrownCause = -1;
    bool threw = false;
    {
        CStdioFile original(Fuzz::SampleOriginalPath().c_str(),
                            CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
        CStdioFile newFile(newPath.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
        CFile patch(patchPath.c_str(), CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
        try {
            engine.ApplyDiff(&original, &newFile, &patch, nullptr);
            newFile.Close();
        } catch (CException* e) {
            ExceptionGuard guard(e);
            threw = true;
            if (auto* fileError = dynamic_cast<CFileException*>(e)) thrownCause = fileError->m_cause;
        }
    }
    const Outcome expected = Model(patchBytes, Fuzz::SampleOriginal());
    // A byte the reader of a stream stops at is one that makes applying fail.
    if (Fuzz::ScannerFindsItWrong(patchBytes, false)) FUZZ_CHECK(threw || engine.GetFailureCount() > 0);
    FUZZ_CHECK(threw == (expected.badHeader || expected.seekFails));
    if (expected.seekFails) FUZZ_CHECK(thrownCause == CFileException::badSeek);
    FUZZ_CHECK(reporter->m_openPhases == 0 || threw);
    FUZZ_CHECK(static_cast<size_t>(engine.GetFailureCount()) == reporter->m_reportCount);

    // Compare what was kept: the reporter holds the first messages only.
    std::vector<std::string> expectedKept(expected.messages.begin(),
                                          expected.messages.begin() +
                                              std::min(expected.messages.size(), CRecordingProgress::kKeptMessages));
    FUZZ_CHECK(reporter->m_reportCount == expected.messages.size());
    FUZZ_CHECK(reporter->m_messages == expectedKept);

    const Bytes written = Fuzz::ReadWholeFile(newPath);
    if (threw) {
        // Buffered bytes are dropped when an exception leaves: a prefix stays.
        FUZZ_CHECK(written.size() <= expected.written.size());
        FUZZ_CHECK(std::equal(written.begin(), written.end(), expected.written.begin()));
    } else {
        FUZZ_CHECK(written == expected.written);
    }
    return 0;
}
