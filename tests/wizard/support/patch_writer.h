#pragma once
// Writes patch files for the wizard's tests and the demonstration: the common
// beginning and end of the two files are copied from the original, the rest
// is inserted.
#include <algorithm>
#include <string>

#include "engine/format/format.h"
#include "tests/support/patch_bytes.h"

namespace PatchWriter {

inline void AppendBigEndian(Bytes& out, DWORD value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The operation byte and length bytes of one operation of at most LongMax bytes.
inline void AppendOperation(Bytes& out, int shortTag, LONG length) {
    using namespace RorEdar;
    if (length <= ShortMax) {
        out += static_cast<char>(((length - ShortBias) << 4) | (shortTag + FormShort));
    } else if (length <= MediumMax) {
        LONG rest = length - MediumBias;
        out += static_cast<char>(((rest >> 8) << 4) | (shortTag + FormMedium));
        out += static_cast<char>(rest & 0xFF);
    } else {
        LONG rest = length - LongBias;
        out += static_cast<char>(((rest >> 16) << 4) | (shortTag + FormLong));
        AppendBigEndian(out, static_cast<DWORD>(rest & 0xFFFF), 2);
    }
}

inline void AppendInsert(Bytes& out, const Bytes& literal) {
    for (size_t at = 0; at < literal.size(); at += RorEdar::LongMax) {
        Bytes part = literal.substr(at, RorEdar::LongMax);
        AppendOperation(out, RorEdar::TagInsertShort, static_cast<LONG>(part.size()));
        out += part;
    }
}

inline void AppendCopy(Bytes& out, DWORD offset, LONG length) {
    for (LONG done = 0; done < length; done += RorEdar::LongMax) {
        LONG part = std::min<LONG>(RorEdar::LongMax, length - done);
        AppendOperation(out, RorEdar::TagCopy4Short, part);
        AppendBigEndian(out, offset + static_cast<DWORD>(done), 4);
    }
}

// A complete patch file that turns original into result.
inline Bytes MakePatch(const Bytes& original, const Bytes& result, const Bytes& signature) {
    size_t shorter = std::min(original.size(), result.size());
    size_t prefix = 0;
    while (prefix < shorter && original[prefix] == result[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < shorter - prefix && original[original.size() - 1 - suffix] == result[result.size() - 1 - suffix])
        ++suffix;
    Bytes patch = PatchFor(original, result, "", signature);
    AppendCopy(patch, 0, static_cast<LONG>(prefix));
    AppendInsert(patch, result.substr(prefix, result.size() - prefix - suffix));
    AppendCopy(patch, static_cast<DWORD>(original.size() - suffix), static_cast<LONG>(suffix));
    patch += static_cast<char>(RorEdar::EndByte);
    return patch;
}
}  // namespace PatchWriter
