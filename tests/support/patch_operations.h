#pragma once
// A patch's operations decoded from its bytes, so that a test that finds two
// patches unequal can say where they part: the first operation that differs,
// its place in the patch and what it is on both sides, in place of two walls
// of bytes.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/format/format.h"
#include "tests/support/patch_bytes.h"

struct PatchOperation {
    std::size_t at = 0;  // its operation byte's place in the patch
    Bytes bytes;         // all of it, as the patch holds it
    std::string what;    // decoded: "copy 40 from 0x1234", "insert 3: 41 42 43", ...
    bool operator==(const PatchOperation& other) const { return at == other.at && bytes == other.bytes; }
};

inline std::string HexOf(const Bytes& bytes, std::size_t most = 16) {
    std::string out;
    char digits[4];
    for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
        out += (i ? " " : "") + std::string(digits);
    }
    return bytes.size() > most ? out + " ..." : out;
}

// The operations after the signature and the totals, up to the end byte or
// the end of the data (a cut operation last, as "cut ...").
inline std::vector<PatchOperation> DecodeOperations(const Bytes& patch, std::size_t signatureLength) {
    using namespace RorEdar;
    std::vector<PatchOperation> operations;
    std::size_t at = signatureLength + TotalsBlockLength;
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(patch[i]); };
    while (at < patch.size()) {
        PatchOperation op;
        op.at = at;
        const int tag = byteAt(at) & 0x0F;
        const long nibble = byteAt(at) >> 4;
        std::size_t next = at + 1;
        if (tag == TagEnd) {
            op.what = "end";
        } else if (tag >= TagReservedFirst && tag <= TagReservedLast) {
            op.what = "reserved tag " + std::to_string(tag);
        } else {
            const int form = tag % 3;
            const std::size_t extra = static_cast<std::size_t>(form);
            const std::size_t width = tag < TagCopy2Short ? 0 : static_cast<std::size_t>(tag / 3 + 1);
            long length = nibble;
            for (std::size_t k = 0; k < extra && next + k < patch.size(); ++k) length = length * 256 + byteAt(next + k);
            length += form == FormShort ? ShortBias : form == FormMedium ? MediumBias : LongBias;
            next += extra;
            unsigned long offset = 0;
            for (std::size_t k = 0; k < width && next + k < patch.size(); ++k) offset = offset * 256 + byteAt(next + k);
            next += width;
            if (width == 0) {
                next += static_cast<std::size_t>(length);
                op.what = "insert " + std::to_string(length) + ": " +
                          HexOf(patch.substr(std::min(at + 1 + extra, patch.size()), static_cast<std::size_t>(length)));
            } else {
                char hex[16];
                std::snprintf(hex, sizeof hex, "0x%lX", offset);
                op.what =
                    "copy " + std::to_string(length) + " from " + hex + " (" + std::to_string(width) + "-byte offset)";
            }
            if (next > patch.size()) op.what = "cut " + op.what;
        }
        next = std::min(next, patch.size());
        op.bytes = patch.substr(at, next - at);
        operations.push_back(op);
        if (tag == TagEnd) break;
        at = next;
    }
    return operations;
}

// Where two patches of the same signature part, for a failure message; empty
// when they are equal.
inline std::string FirstDifference(const Bytes& expected, const Bytes& actual, std::size_t signatureLength = 11) {
    if (expected == actual) return {};
    const std::size_t head = signatureLength + RorEdar::TotalsBlockLength;
    if (expected.compare(0, head, actual, 0, head) != 0)
        return "the signature or totals differ: expected " + HexOf(expected.substr(0, head), head) + ", got " +
               HexOf(actual.substr(0, head), head);
    const std::vector<PatchOperation> want = DecodeOperations(expected, signatureLength);
    const std::vector<PatchOperation> got = DecodeOperations(actual, signatureLength);
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    auto side = [i](const std::vector<PatchOperation>& ops) {
        return i < ops.size() ? ops[i].what + " [" + HexOf(ops[i].bytes, 8) + "]" : std::string("nothing");
    };
    const std::size_t at = i < want.size() ? want[i].at : i < got.size() ? got[i].at : head;
    if (i == want.size() && i == got.size())
        return "the operations agree; the bytes after the end byte differ (" + std::to_string(expected.size()) +
               " and " + std::to_string(actual.size()) + " bytes)";
    return "operation " + std::to_string(i) + " at byte " + std::to_string(at) + " of the patch: expected " +
           side(want) + ", got " + side(got);
}
