#pragma once
// Sealed patches built in memory for the tests: the seal computed here from
// the bytes, so that a test can also seal a patch that the engine would not.
#include <string>

#include "engine/format/seal.h"
#include "tests/support/patch_bytes.h"

inline RorEdar::Digest Sha256Of(const Bytes& data) {
    RorEdar::CSha256 sha;
    sha.Add(data.data(), data.size());
    return sha.Finish();
}

inline Bytes DigestBytes(const RorEdar::Digest& digest) { return Bytes(digest.begin(), digest.end()); }

// patch followed by the seal of patch, original and result.
inline Bytes WithSeal(const Bytes& patch, const Bytes& original, const Bytes& result) {
    return patch + Bytes(reinterpret_cast<const char*>(RorEdar::SealMagic), RorEdar::SealMagicLength) +
           DigestBytes(Sha256Of(patch)) + DigestBytes(Sha256Of(original)) + DigestBytes(Sha256Of(result));
}

// Byte at of data with its bits flipped.
inline Bytes Flipped(Bytes data, size_t at) {
    data[at] = static_cast<char>(data[at] ^ 0xFF);
    return data;
}
