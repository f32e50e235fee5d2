#pragma once
// The compact body: what its writer and its readers share. After the totals
// block a compact patch carries the reserved tag 0x0C, the magic "GLCP" and a
// version byte; docs/format.md describes the body that follows.
#include <cstdint>

#include "platform/core/types.h"

namespace RorEdar {

inline constexpr BYTE CompactMarker[5] = {0x0C, 0x47, 0x4C, 0x43, 0x50};  // reserved tag 12, "GLCP"
inline constexpr BYTE CompactVersion = 1;
// The same body and a fourth stream: how the original's address fields are
// predicted before the operations copy from it.
inline constexpr BYTE CompactProgramVersion = 2;
inline constexpr int CompactMarkerLength = 6;  // the marker and the version byte

// The body: its length (4 bytes, counting what follows it), then for each
// stream its length before and after compression (4 bytes each), then the
// compressed streams in this order.
enum CompactStream {
    StreamControls = 0,
    StreamDifferences = 1,
    StreamLiterals = 2,
    CompactStreamCount = 3,  // of version 1
    StreamModel = 3,
    MaxCompactStreams = 4,
};
inline constexpr int CompactHeaderLength = 4 + 8 * CompactStreamCount;
inline constexpr int MaxCompactHeaderLength = 4 + 8 * MaxCompactStreams;

inline constexpr bool KnownCompactVersion(int version) {
    return version == CompactVersion || version == CompactProgramVersion;
}
inline constexpr int CompactStreamsOf(int version) {
    return version == CompactProgramVersion ? MaxCompactStreams : CompactStreamCount;
}
inline constexpr int CompactHeaderLengthOf(int version) { return 4 + 8 * CompactStreamsOf(version); }
// The model stream's longest raw length for a new file of newLength bytes: a
// few tables, one entry at most per aligned copy and per section.
inline constexpr unsigned long long MaxModelLength(unsigned long long newLength) {
    return (2ull << 20) + 2 * newLength;
}

// Operations of the control stream: a varint (length << 2 | kind); copies
// follow it with a zigzag varint, the start relative to where the previous
// copy ended.
enum CompactKind { KindInsert = 0, KindCopy = 1, KindCopyDifferences = 2 };
inline constexpr int MaxVarintLength = 10;
// A control takes at most two varints of a length and a distance below 2^34.
inline constexpr int MaxControlLength = 10;
// Differences are pairs: a varint run of zero differences (below 2^31) and
// the nonzero difference that ends it; zeros after the last pair are not
// stored. At most this many bytes per byte of the new file.
inline constexpr int MaxDifferenceLength = 6;

// Streams are compressed with a window of at most 2^26 bytes each, so that
// three of them decompressing side by side stay within 2 x 128 MiB.
inline constexpr int CompactWindowLogMax = 26;

inline std::uint64_t ZigZag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
inline std::int64_t UnZigZag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

}  // namespace RorEdar
