#pragma once
// Generated inputs of many kinds for comparing and round-tripping patches:
// an original of a kind and a new file, mostly an edit of it, the same for
// the same seed.
#include <random>
#include <string>

#include "tests/support/patch_bytes.h"

namespace GeneratedInputs {

using Random = std::mt19937;

inline int Pick(Random& rng, int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); }

inline Bytes RandomBytes(Random& rng, int length, int alphabet = 256) {
    Bytes out;
    for (int i = 0; i < length; ++i) out += static_cast<char>(Pick(rng, 0, alphabet - 1));
    return out;
}

inline Bytes Line(Random& rng) {
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "patch", "file", "the", "of", "0x1F"};
    Bytes line;
    for (int w = Pick(rng, 1, 9); w > 0; --w) line += Bytes(words[Pick(rng, 0, 8)]) + " ";
    return line + "\n";
}

inline Bytes TextLines(Random& rng, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out += Line(rng);
    return out;
}

// Rising numbers, as logs with timestamps: segments in ascending order.
inline Bytes SortedLines(Random& rng, int count) {
    Bytes out;
    long long stamp = Pick(rng, 0, 100000);
    for (int i = 0; i < count; ++i) {
        stamp += Pick(rng, 0, 50);
        out +=
            "2026-12-22 " + std::to_string(1000000000LL + stamp) + " event " + std::to_string(Pick(rng, 0, 9)) + "\n";
    }
    return out;
}

inline Bytes Runs(Random& rng, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i)
        out += Bytes(static_cast<size_t>(Pick(rng, 1, 30)), static_cast<char>(Pick(rng, 0, 4) * 50));
    return out;
}

// A few blocks repeated in random order.
inline Bytes RepeatedSegments(Random& rng, int count) {
    Bytes blocks[4];
    for (Bytes& b : blocks) b = RandomBytes(rng, Pick(rng, 5, 60), 8) + "\n";
    Bytes out;
    for (int i = 0; i < count; ++i) out += blocks[Pick(rng, 0, 3)];
    return out;
}

// Segments that agree far beyond their first six bytes.
inline Bytes SharedPrefixes(Random& rng, int count) {
    const Bytes prefix = RandomBytes(rng, Pick(rng, 6, 300), 200);
    Bytes out;
    // Either prefixes of any length, or one long prefix with many different
    // endings, so that a probe's best prefix is shared by a large block.
    const bool block = Pick(rng, 0, 1) == 0;
    for (int i = 0; i < count; ++i) {
        if (block) out += prefix + static_cast<char>(Pick(rng, 11, 255)) + "\n";
        else
            out += prefix.substr(0, Pick(rng, 0, static_cast<int>(prefix.size()))) +
                   RandomBytes(rng, Pick(rng, 0, 3), 4) + "\n";
    }
    return out;
}

inline Bytes Records(Random& rng, int count) {
    const int size = Pick(rng, 8, 64);
    Bytes record = RandomBytes(rng, size, 50);
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes r = record;
        if (Pick(rng, 0, 3) == 0) r[Pick(rng, 0, size - 1)] = static_cast<char>(Pick(rng, 0, 255));
        out += r;
    }
    return out;
}

// A word of runs repeated over and over, of bytes too frequent to qualify
// as the delimiter: one long segment, in which every run's node runs to the
// end of the file and agrees with the others for thousands of bytes.
inline Bytes Repeating(Random& rng, int length) {
    Bytes word;
    for (int piece = Pick(rng, 1, 4); piece > 0; --piece) {
        word += Bytes(static_cast<size_t>(Pick(rng, 10, 60)), 'a');
        for (int k = Pick(rng, 3, 6); k > 0; --k) word += "bc";
    }
    Bytes out = RandomBytes(rng, Pick(rng, 0, 40), 3);
    while (out.size() < static_cast<size_t>(length)) out += word;
    return out;
}

// The new file: the original with random inserts, deletions and changes,
// some of them copied from elsewhere in the original.
inline Bytes Edit(Random& rng, Bytes data) {
    for (int e = Pick(rng, 0, 6); e > 0; --e) {
        const int at = data.empty() ? 0 : Pick(rng, 0, static_cast<int>(data.size()));
        const int length = Pick(rng, 0, 40);
        switch (Pick(rng, 0, 3)) {
        case 0: data.insert(at, RandomBytes(rng, length)); break;
        case 1: data.erase(at, length); break;
        case 2: data.replace(at, length, RandomBytes(rng, Pick(rng, 0, 10), 4)); break;
        default:
            if (!data.empty())
                data.insert(at, data.substr(Pick(rng, 0, static_cast<int>(data.size()) - 1), length * 4));
        }
    }
    return data;
}

inline Bytes Generate(int kind, Random& rng) {
    switch (kind) {
    case 0: return RandomBytes(rng, Pick(rng, 0, 3000));
    case 1: return TextLines(rng, Pick(rng, 0, 120));
    case 2: return SortedLines(rng, Pick(rng, 0, 120));
    case 3: return Runs(rng, Pick(rng, 0, 150));
    case 4: return RepeatedSegments(rng, Pick(rng, 0, 100));
    case 5: return SharedPrefixes(rng, Pick(rng, 0, 60));
    case 6: return TextLines(rng, Pick(rng, 0, 60)) + "\n\n";            // ends with the delimiter
    case 7: return RandomBytes(rng, Pick(rng, 0, 12), Pick(rng, 1, 4));  // empty and tiny
    default: return Records(rng, Pick(rng, 0, 150));
    }
}
inline constexpr int KindCount = 9;
inline constexpr const char* KindNames[KindCount] = {"random bytes",
                                                     "text lines",
                                                     "sorted lines",
                                                     "runs",
                                                     "repeated segments",
                                                     "shared prefixes",
                                                     "ending with the delimiter",
                                                     "tiny",
                                                     "fixed-size records"};

// The inputs of one seed: an original of the seed's kind and a new file,
// mostly an edit of it; what names them.
struct GeneratedPair {
    Bytes original;
    Bytes newFile;
    std::string what;
};

inline GeneratedPair GeneratePair(unsigned seed, Random& rng) {
    const int kind = static_cast<int>(seed % KindCount);
    GeneratedPair pair;
    pair.original = Generate(kind, rng);
    pair.newFile = Pick(rng, 0, 9) == 0 ? Generate(kind, rng) : Edit(rng, pair.original);
    pair.what = std::string(KindNames[kind]) + ", seed " + std::to_string(seed);
    return pair;
}

}  // namespace GeneratedInputs
