#pragma once
// The library's streams, and the engine's files they turn into for one run.
#include <sys/types.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/format/failure.h"
#include "gearloft/gearloft.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"

struct gearloft_stream {
    enum class Kind { InputFile, InputFd, InputMemory, OutputFile, OutputFd, OutputMemory };
    explicit gearloft_stream(Kind streamKind, std::string streamPath = {})
        : kind(streamKind), path(std::move(streamPath)) {}

    Kind kind;
    std::string path;  // InputFile, OutputFile
    int fd = -1;       // InputFd, OutputFd
    const void* data = nullptr;
    size_t size = 0;
    std::vector<unsigned char> held;  // OutputMemory: the latest successful run's bytes

    bool IsInput() const { return kind == Kind::InputFile || kind == Kind::InputFd || kind == Kind::InputMemory; }
};

namespace Gearloft {

// Opens stream for reading from its start. A failure says why, with the
// engine's own text.
RorEdar::Failure OpenInput(gearloft_stream& stream, std::unique_ptr<CFile>& file);

// Where one run writes: nothing reaches the stream's destination before Commit.
class COutput {
public:
    // keep: the run's inputs, which the destination must not be. A new file
    // is written in order; a patch is gone over again (its totals, its seal).
    enum class Access { InOrder, Random };
    RorEdar::Failure Open(gearloft_stream& stream, Access access, mode_t mode,
                          std::initializer_list<const CFile*> keep);
    CFile& File() { return m_replacement ? static_cast<CFile&>(*m_replacement) : *m_memory; }
    // Puts what was written in place; throws CFileException* when that fails.
    void Commit();

private:
    gearloft_stream* m_stream = nullptr;
    std::unique_ptr<CReplacementFile> m_replacement;  // a file or a descriptor
    std::unique_ptr<CFile> m_memory;                  // memory: a file in memory, or the bytes in order
};

}  // namespace Gearloft
