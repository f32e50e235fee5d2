#pragma once
// The seal: 104 bytes after a patch's two end bytes that hold the SHA-256 of
// the patch before them, of the original and of the new file. A byte sum
// cannot see bytes swapped or reordered; these digests can. The seal catches
// damage and mix-ups only: anyone can compute one, so it proves no origin.
#include <array>
#include <cstddef>
#include <string>

#include "platform/core/types.h"

class CFile;
struct evp_md_ctx_st;

namespace RorEdar {

inline constexpr int DigestLength = 32;
inline constexpr int SealMagicLength = 8;
inline constexpr int SealLength = SealMagicLength + 3 * DigestLength;
// A byte no text holds, "GLSEAL", and the seal's version.
inline constexpr BYTE SealMagic[SealMagicLength] = {0x89, 'G', 'L', 'S', 'E', 'A', 'L', 0x01};

using Digest = std::array<BYTE, DigestLength>;

struct Seal {
    Digest patch{};  // every patch byte before the seal
    Digest original{};
    Digest newFile{};
};

// SHA-256 through libcrypto's EVP interface.
class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const void* data, size_t count);
    // The digest of everything added; the object then starts a new message.
    Digest Finish();

private:
    evp_md_ctx_st* m_context;
};

// 64 lowercase hexadecimal digits, as sha256sum prints a digest.
std::string DigestText(const Digest& digest);

void EncodeSeal(const Seal& seal, BYTE bytes[SealLength]);
// False when bytes do not begin with the magic.
bool DecodeSeal(const BYTE bytes[SealLength], Seal& seal);

// The length of a stream of the file layer in 64 bits, of another one as it states it.
unsigned long long StreamLength(CFile* stream);

// SHA-256 of the stream from its current position to its end.
Digest DigestToEnd(CFile* stream);

// Appends the seal to a patch that holds the engine's bytes from position 0,
// hashing original and newFile from their starts, on threads of their own;
// positions are left at the ends.
void AppendSeal(CFile* original, CFile* newFile, CFile* patch);

}  // namespace RorEdar
