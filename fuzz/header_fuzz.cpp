// Checks that reading a signature from any bytes either succeeds with the file
// standing right after the signature, or fails with the archive cause that the
// bytes call for: end of file when too short, bad schema when they differ.
#include <cstring>
#include <string>

#include "engine/format/header.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Input: signature length, start position, signature bytes, file bytes. A
    // length byte of 255 takes one more byte, so that signatures reach past
    // the archive's 4096-byte buffer.
    size_t wanted = data[0];
    size_t start = data[1] % 16;
    data += 2;
    size -= 2;
    if (wanted == 255 && size > 0) {
        wanted += size_t(data[0]) * 20;
        ++data;
        --size;
    }
    if (wanted > size) wanted = size;
    std::string signature(reinterpret_cast<const char*>(data), wanted);
    signature.resize(std::strlen(signature.c_str()));  // a text ends at its first zero
    data += wanted;
    size -= wanted;

    std::vector<std::uint8_t> content(start, 0xA5);
    content.insert(content.end(), data, data + size);
    const std::string path = Fuzz::ScratchPath("header");
    Fuzz::WriteWholeFile(path, content.data(), content.size());

    int expectedCause = CArchiveException::none;
    if (size < signature.size()) {
        expectedCause = CArchiveException::endOfFile;
    } else {
        std::string read(reinterpret_cast<const char*>(data), signature.size());
        if (std::strcmp(read.c_str(), signature.c_str()) != 0) expectedCause = CArchiveException::badSchema;
    }

    DADDiffFileHeader header{CString(signature)};
    CFile file(path.c_str(), CFile::modeRead | CFile::typeBinary);
    file.Seek(static_cast<LONG>(start), CFile::begin);
    int cause = CArchiveException::none;
    try {
        header.LoadFrom(&file);
    } catch (CArchiveException* e) {
        ExceptionGuard guard(e);
        cause = e->m_cause;
    }
    FUZZ_CHECK(cause == expectedCause);
    if (cause == CArchiveException::none) FUZZ_CHECK(file.GetPosition() == start + signature.size());

    // What SaveTo writes, LoadFrom reads back at the same place.
    CFile written(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
    written.Write(content.data(), static_cast<UINT>(start));
    header.SaveTo(&written);
    FUZZ_CHECK(written.GetPosition() == start + signature.size());
    written.Seek(static_cast<LONG>(start), CFile::begin);
    header.LoadFrom(&written);
    FUZZ_CHECK(written.GetPosition() == start + signature.size());
    return 0;
}
