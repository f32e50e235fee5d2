/*
 * Builds and reads the seal at the end of a patch. AppendSeal runs DigestToEnd over the original,
 * the new file and the patch, gathers the three digests in a Seal, has EncodeSeal lay them out as
 * bytes and writes these behind the patch. DecodeSeal turns such bytes back into a Seal. Each
 * DigestToEnd call owns its CSha256 and its buffer, so the hashing threads share neither; they
 * must not share a stream either, since reading moves its position.
 */
#include "engine/format/seal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <new>
#include <system_error>
#include <vector>

#include "platform/file/file.h"

namespace RorEdar {

namespace {
constexpr size_t HashBufferSize = 256 * 1024;
}  // namespace

CSha256::CSha256() : m_context(nullptr) {
    // The digest needs no configuration: the system's is not read.
    static const bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    (void)initialised;
    m_context = EVP_MD_CTX_new();
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        // A constructor that throws gets no destructor call, so the context is freed here;
        // EVP_MD_CTX_free accepts the null of a failed allocation.
        EVP_MD_CTX_free(m_context);
        throw std::bad_alloc();
    }
}

CSha256::~CSha256() { EVP_MD_CTX_free(m_context); }

void CSha256::Add(const void* data, size_t count) {
    if (count > 0) EVP_DigestUpdate(m_context, data, count);
}

Digest CSha256::Finish() {
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest.data(), &length);
    // EVP_DigestFinal_ex closes the message: the context takes no more data until it is
    // initialised again.
    EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr);
    return digest;
}

std::string DigestText(const Digest& digest) {
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (BYTE b : digest) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

void EncodeSeal(const Seal& seal, BYTE bytes[SealLength]) {
    std::memcpy(bytes, SealMagic, SealMagicLength);
    std::memcpy(bytes + SealMagicLength, seal.patch.data(), DigestLength);
    std::memcpy(bytes + SealMagicLength + DigestLength, seal.original.data(), DigestLength);
    std::memcpy(bytes + SealMagicLength + 2 * DigestLength, seal.newFile.data(), DigestLength);
}

bool DecodeSeal(const BYTE bytes[SealLength], Seal& seal) {
    // Checked before anything is stored, so seal keeps its old contents on false. The digests
    // follow at offsets 8, 40 and 72.
    if (std::memcmp(bytes, SealMagic, SealMagicLength) != 0) return false;
    std::memcpy(seal.patch.data(), bytes + SealMagicLength, DigestLength);
    std::memcpy(seal.original.data(), bytes + SealMagicLength + DigestLength, DigestLength);
    std::memcpy(seal.newFile.data(), bytes + SealMagicLength + 2 * DigestLength, DigestLength);
    return true;
}

unsigned long long StreamLength(CFile* stream) {
    return stream->IsOpen() ? stream->GetLength64() : stream->GetLength();
}

Digest DigestToEnd(CFile* stream) {
    CSha256 sha;
    std::vector<BYTE> buffer(HashBufferSize);
    for (UINT got; (got = stream->Read(buffer.data(), static_cast<UINT>(buffer.size()))) > 0;)
        sha.Add(buffer.data(), got);
    return sha.Finish();
}

void AppendSeal(CFile* original, CFile* newFile, CFile* patch) {
    // Three streams of their own: the inputs are hashed on threads while this
    // one hashes the patch.
    auto digestOf = [](CFile* stream) {
        stream->Seek(0, CFile::begin);
        return DigestToEnd(stream);
    };
    // A thread the system refuses (ulimit -u) leaves the work to this one.
    auto start = [&](CFile* stream) {
        try {
            return std::async(std::launch::async, digestOf, stream);
        } catch (const std::system_error&) {
            // Deferred work runs inside get() below, on the calling thread, after the patch is
            // hashed.
            return std::async(std::launch::deferred, digestOf, stream);
        }
    };
    std::future<Digest> originalDigest = start(original);
    std::future<Digest> newDigest = start(newFile);
    Seal seal;
    // Hashed before the seal is written, so the digest covers only the bytes in front of it. If
    // this throws, the futures' destructors wait for the threads already started.
    seal.patch = digestOf(patch);
    seal.original = originalDigest.get();
    seal.newFile = newDigest.get();
    BYTE bytes[SealLength];
    EncodeSeal(seal, bytes);
    patch->Seek(0, CFile::end);
    patch->Write(bytes, SealLength);
}

}  // namespace RorEdar
