/*
 * Turns stream handles into open files for a run, and delivers the finished output. Making a
 * handle only records a path, descriptor or memory block; files are opened by OpenInput and
 * COutput::Open when a run starts. Pipes, sockets and memory blocks are first copied into an
 * unnamed file in memory, so that the engine reads every input as a file from its start. Output
 * gathers in a replacement file or in memory, and COutput::Commit, called only after a successful
 * Open and run, passes it on.
 */
#include "streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "engine/facade/patch_engine.h"
#include "engine/format/format.h"
#include "engine/format/messages.h"

using RorEdar::Failure;
using RorEdar::FailureKind;

namespace Gearloft {
namespace {

std::string DescriptorName(int fd) { return "descriptor " + std::to_string(fd); }

// Keeps the kind and system error of the exception, but words the message around the path the
// caller gave.
Failure OpenFailure(const CFileException& error, const std::string& path) {
    Failure failure = RorEdar::FailureOf(error);
    failure.message = RorEdar::MsgCannotOpen + path;
    return failure;
}

// Only ENOMEM counts as out of memory; any other error, such as EACCES, is a file error.
Failure SystemFailure(int osError, const std::string& message) {
    return {osError == ENOMEM ? FailureKind::OutOfMemory : FailureKind::FileError, osError, message};
}

// A file without a name that lives in memory, open to read and write.
Failure OpenMemoryFile(CFile& file, const char* name) {
    // Close-on-exec keeps the descriptor from programs the host process may start.
    const int fd = ::memfd_create("gearloft", MFD_CLOEXEC);
    if (fd < 0) return SystemFailure(errno, "Cannot make a file in memory for " + std::string(name));
    file.Attach(fd, name, CFile::modeReadWrite | CFile::typeBinary);
    return {};
}

// What a pipe or socket delivers, read to its end into a file in memory;
// more than the engine can take is refused at once.
Failure CopyStream(int fd, CFile& file, const std::string& name) {
    if (Failure failure = OpenMemoryFile(file, name.c_str())) return failure;
    std::vector<BYTE> buffer(1 << 16);
    unsigned long long total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            // A signal came before any data did; nothing is lost by reading again.
            if (errno == EINTR) continue;
            return SystemFailure(errno, RorEdar::MsgCannotOpen + name);
        }
        // Counted before the write, so the memory file never grows past the limit and an endless
        // pipe is cut off. An input of exactly MaxFileLength still passes.
        total += static_cast<unsigned long long>(got);
        if (total > static_cast<unsigned long long>(RorEdar::MaxFileLength))
            return {FailureKind::Refused, 0, RorEdar::MsgTooLarge + name};
        file.Write(buffer.data(), static_cast<UINT>(got));
    }
    // Writing left the position at the end; the engine must find the first byte next.
    file.Flush();
    file.Seek(0, CFile::begin);
    return {};
}

// The new file's bytes, kept in order as they come.
class CMemorySink : public CFile {
public:
    CMemorySink() : CFile(0) {}
    void Write(const void* buffer, UINT count) override {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        // Appends wherever the caller believes it is, which is why this sink suits only
        // Access::InOrder.
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    }
    // Position and length are the same number, as bytes are only added at the end: after writes of
    // 10 and 5 bytes both are 15.
    DWORD GetPosition() const override { return static_cast<DWORD>(m_bytes.size()); }
    DWORD GetLength() const override { return static_cast<DWORD>(m_bytes.size()); }
    // Not const, so that Commit can move the bytes out without copying them.
    std::vector<unsigned char>& Bytes() { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

// A TMPDIR that is set but empty counts as unset.
std::string TempFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

}  // namespace

// On failure, file may be empty or hold a file that is not ready, so callers must use it only when
// no failure comes back.
Failure OpenInput(gearloft_stream& stream, std::unique_ptr<CFile>& file) {
    switch (stream.kind) {
    case gearloft_stream::Kind::InputFile: {
        auto opened = std::make_unique<CStdioFile>();
        CFileException error;
        if (!opened->Open(stream.path.c_str(), ReadOnlySharedFlags, &error)) return OpenFailure(error, stream.path);
        file = std::move(opened);
        return {};
    }
    case gearloft_stream::Kind::InputFd: {
        const std::string name = DescriptorName(stream.fd);
        struct stat st;
        if (::fstat(stream.fd, &st) != 0) return SystemFailure(errno, RorEdar::MsgCannotOpen + name);
        file = std::make_unique<CStdioFile>();
        // Whatever is not a regular file, devices included, is read to its end here.
        if (!S_ISREG(st.st_mode)) return CopyStream(stream.fd, *file, name);
        // A descriptor of our own: the caller's stays open, its offset untouched.
        const int own = ::fcntl(stream.fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return SystemFailure(errno, RorEdar::MsgCannotOpen + name);
        file->Attach(own, name.c_str(), CFile::modeRead | CFile::typeBinary);
        return {};
    }
    case gearloft_stream::Kind::InputMemory: {
        // Checked before the size is narrowed to UINT for the write below.
        if (stream.size > static_cast<size_t>(RorEdar::MaxFileLength))
            return {FailureKind::Refused, 0, std::string(RorEdar::MsgTooLarge) + "(memory)"};
        file = std::make_unique<CStdioFile>();
        if (Failure failure = OpenMemoryFile(*file, "(memory)")) return failure;
        file->Write(stream.data, static_cast<UINT>(stream.size));
        file->Flush();
        file->Seek(0, CFile::begin);
        return {};
    }
    // The session's calls turn output streams away earlier; this keeps the rule for any other
    // caller.
    default: return {FailureKind::Refused, 0, "An output stream cannot be read"};
    }
}

// Of the arguments, access matters only to memory outputs, mode and keep only to named files. The
// stream is remembered for Commit, so it must outlive this object.
Failure COutput::Open(gearloft_stream& stream, Access access, mode_t mode, std::initializer_list<const CFile*> keep) {
    m_stream = &stream;
    CFileException error;
    switch (stream.kind) {
    case gearloft_stream::Kind::OutputFile:
        m_replacement = std::make_unique<CReplacementFile>();
        if (!m_replacement->OpenReplacement(stream.path.c_str(), mode, keep, &error))
            return OpenFailure(error, stream.path);
        return {};
    case gearloft_stream::Kind::OutputFd: {
        const std::string name = DescriptorName(stream.fd);
        const std::string folder = TempFolder();
        m_replacement = std::make_unique<CReplacementFile>();
        // The last name is a label: descriptor 5 with the folder /tmp gives "/tmp/(descriptor 5)".
        if (!m_replacement->OpenForStream(stream.fd, name.c_str(), folder.c_str(), (folder + "/(" + name + ")").c_str(),
                                          &error))
            return OpenFailure(error, name);
        return {};
    }
    case gearloft_stream::Kind::OutputMemory:
        // An in-order run needs no seeking, so its bytes can gather in a vector that Commit moves
        // out; otherwise a real file in memory is needed.
        if (access == Access::InOrder) {
            m_memory = std::make_unique<CMemorySink>();
            return {};
        }
        m_memory = std::make_unique<CStdioFile>();
        return OpenMemoryFile(*m_memory, "(memory)");
    default: return {FailureKind::Refused, 0, "An input stream cannot be written"};
    }
}

// A successful Open has set either m_replacement or m_memory, and this relies on it.
void COutput::Commit() {
    if (m_replacement) {
        m_replacement->Commit();
        return;
    }
    if (auto* sink = dynamic_cast<CMemorySink*>(m_memory.get())) {
        // Only now do the bytes of an earlier run give way, so a failed run leaves them readable.
        m_stream->held = std::move(sink->Bytes());
        return;
    }
    // Pushes out buffered writes before the length is taken and the bytes are read back.
    m_memory->Flush();
    const std::uint64_t length = m_memory->GetLength64();
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    m_memory->Seek(0, CFile::begin);
    // Read may deliver less than asked for, so it is repeated from where the last one ended.
    for (size_t done = 0; done < bytes.size();) {
        const UINT got = m_memory->Read(bytes.data() + done, static_cast<UINT>(bytes.size() - done));
        if (got == 0) break;
        done += got;
    }
    m_stream->held = std::move(bytes);
}

}  // namespace Gearloft

namespace {

gearloft_stream* NewStream(gearloft_stream::Kind kind) {
    try {
        return new gearloft_stream(kind);
    } catch (...) {
        return nullptr;
    }
}

// The path is copied, so the caller's string may go at once. Should that copy fail, the half-made
// stream is deleted and NULL returned.
gearloft_stream* NewNamed(gearloft_stream::Kind kind, const char* path) {
    if (!path || !*path) return nullptr;
    gearloft_stream* stream = NewStream(kind);
    try {
        if (stream) stream->path = path;
    } catch (...) {
        delete stream;
        return nullptr;
    }
    return stream;
}

// Only a negative number is refused here; a descriptor that is not open shows up when a run
// starts.
gearloft_stream* NewDescriptor(gearloft_stream::Kind kind, int fd) {
    if (fd < 0) return nullptr;
    gearloft_stream* stream = NewStream(kind);
    if (stream) stream->fd = fd;
    return stream;
}

}  // namespace

extern "C" {

gearloft_stream* gearloft_input_file(const char* path) { return NewNamed(gearloft_stream::Kind::InputFile, path); }

gearloft_stream* gearloft_input_fd(int fd) { return NewDescriptor(gearloft_stream::Kind::InputFd, fd); }

gearloft_stream* gearloft_input_memory(const void* data, size_t size) {
    // NULL with size 0 is allowed and stands for an empty input.
    if (!data && size != 0) return nullptr;
    gearloft_stream* stream = NewStream(gearloft_stream::Kind::InputMemory);
    if (stream) {
        // Only the pointer is kept; OpenInput copies the bytes at the start of each run.
        stream->data = data;
        stream->size = size;
    }
    return stream;
}

gearloft_stream* gearloft_output_file(const char* path) { return NewNamed(gearloft_stream::Kind::OutputFile, path); }

gearloft_stream* gearloft_output_fd(int fd) { return NewDescriptor(gearloft_stream::Kind::OutputFd, fd); }

gearloft_stream* gearloft_output_memory(void) { return NewStream(gearloft_stream::Kind::OutputMemory); }

const void* gearloft_output_data(const gearloft_stream* stream, size_t* size) {
    // A successful run that made an empty file also gives NULL and 0, so the run's status must
    // tell it from no run at all.
    const bool has = stream && stream->kind == gearloft_stream::Kind::OutputMemory && !stream->held.empty();
    if (size) *size = has ? stream->held.size() : 0;
    return has ? stream->held.data() : nullptr;
}

// Frees the held bytes too, so pointers from gearloft_output_data end here. NULL is allowed.
void gearloft_stream_free(gearloft_stream* stream) { delete stream; }

}  // extern "C"
