#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/file/syscalls.h"
#include "platform/memory/syscalls.h"
#include "tests/support/scratch_folder.h"

namespace {
// A stream of its own that counts its reads; it also fills the base window.
struct CountingFile : CFile {
    int calls = 0;
    UINT Read(void* buffer, UINT count) override {
        ++calls;
        return CFile::Read(buffer, count);
    }
};

class FileTest : public ScratchFolder {
protected:
    // Writes size bytes to name, byte i being pattern(i); returns them.
    template <typename Pattern>
    std::string WritePattern(const std::string& name, size_t size, Pattern pattern) const {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(pattern(i));
        Write(name, data);
        return data;
    }
    // From here on, reads counts the file layer's calls to pread.
    static void CountReads() {
        reads = 0;
        ActiveFileSysCalls().pread = [](int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
            ++reads;
            return ::pread(fd, buffer, count, offset);
        };
    }
    static inline int reads = 0;
};
}  // namespace

TEST_F(FileTest, OneByteReadsFollowSeeksExactly) {
    const std::string data = WritePattern("a", 200000, [](size_t i) { return i; });

    CFile file(Path("a").c_str(), CFile::modeRead | CFile::typeBinary);
    EXPECT_EQ(file.GetLength(), data.size());
    for (DWORD at : {0u, 7u, 65535u, 65536u, 150000u, 3u, 199999u}) {
        file.Seek(static_cast<LONG>(at), CFile::begin);
        char byte;
        ASSERT_EQ(file.Read(&byte, 1), 1u);
        EXPECT_EQ(byte, data[at]) << at;
        EXPECT_EQ(file.GetPosition(), at + 1);
    }
    file.Seek(199990, CFile::begin);
    char tail[64];
    EXPECT_EQ(file.Read(tail, sizeof tail), 10u);
    EXPECT_EQ(file.Read(tail, 1), 0u);
    file.Seek(500000, CFile::begin);  // beyond the end: reads give nothing
    EXPECT_EQ(file.Read(tail, 1), 0u);
}

// A read after a far seek asks the system for one small aligned block, not a
// whole window; reading on from there asks for twice as much each time, up to
// a whole window. Either way the bytes are those of the file, up to its end
// and not beyond.
TEST_F(FileTest, ReadsAfterAJumpFetchOneBlock) {
    const std::string data = WritePattern("j", 200000, [](size_t i) { return i * 7 + (i >> 9); });
    static std::vector<size_t> asked;
    asked.clear();
    ActiveFileSysCalls().pread = [](int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
        asked.push_back(count);
        return ::pread(fd, buffer, count, offset);
    };
    CFile file(Path("j").c_str(), CFile::modeRead | CFile::typeBinary);
    struct Case {
        DWORD at;
        UINT count;
        UINT got;
        size_t largestAsk;
    };
    const Case cases[] = {
        {0, 100, 100, CFile::kDefaultBufferSize},         // from the start: a whole window
        {150000, 50, 50, 4096},                           // a jump
        {150000 + 50, 10, 10, 0},                         // inside the block fetched
        {4095, 2, 2, 8192},                               // across a block's end: that block, then two
        {196700, 4000, 3300, CFile::kDefaultBufferSize},  // the last, shorter block, then the end
        {199999, 1, 1, 4096},
        {200010, 1, 0, 4096},           // past the end, within the last block
        {100000, 70000, 70000, 70000},  // larger than a window: straight to the caller
        {122880, 20000, 20000, 16384},  // a block, then two, then four
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        asked.clear();
        file.Seek(static_cast<LONG>(c.at), CFile::begin);
        std::vector<char> got(c.count);
        ASSERT_EQ(file.Read(got.data(), c.count), c.got);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.got, data.begin() + c.at));
        EXPECT_EQ(file.GetPosition(), c.at + c.got);
        EXPECT_EQ(asked.empty() ? 0 : *std::max_element(asked.begin(), asked.end()), c.largestAsk);
    }
}

TEST_F(FileTest, JumpsBackToBlocksReadBeforeCostNoSystemCall) {
    const std::string data = WritePattern("c", 300000, [](size_t i) { return i * 13 + (i >> 11); });
    CountReads();
    auto readAt = [&](CFile& file, DWORD at) {
        file.Seek(static_cast<LONG>(at), CFile::begin);
        char got[100];
        EXPECT_EQ(file.Read(got, sizeof got), sizeof got);
        EXPECT_TRUE(std::equal(got, got + sizeof got, data.begin() + at)) << at;
    };
    CFile reader(Path("c").c_str(), CFile::modeRead);
    for (DWORD at : {250000u, 10000u, 120000u}) readAt(reader, at);  // jumps: one read each
    reads = 0;
    for (DWORD at : {10000u, 250000u, 120040u, 10050u}) readAt(reader, at);
    EXPECT_EQ(reads, 0) << "blocks read before were fetched again";

    // Told to keep no blocks, it lets them go, the one it reads from
    // included, and keeps no more.
    reader.KeepNoBlocks();
    readAt(reader, 10120);
    readAt(reader, 250000);
    reads = 0;
    readAt(reader, 10000);
    readAt(reader, 250000);
    EXPECT_EQ(reads, 2);

    // A file that is also written never answers from blocks kept earlier.
    CFile writer(Path("c").c_str(), CFile::modeReadWrite);
    readAt(writer, 250000);
    readAt(writer, 10000);
    reads = 0;
    readAt(writer, 250000);
    EXPECT_EQ(reads, 1);
}

// An apply's copies come from all over a large original and return to a block
// long after; thousands of blocks are kept, in whatever order they come.
TEST_F(FileTest, ThousandsOfScatteredBlocksStayKept) {
    constexpr size_t blocks = 5000;
    const std::string data = WritePattern("m", blocks * 4096, [](size_t i) { return i * 29 + (i >> 12); });
    CountReads();
    CFile file(Path("m").c_str(), CFile::modeRead);
    auto readBlocks = [&](size_t stride) {
        for (size_t i = 0; i < blocks; ++i) {
            const size_t at = (i * stride) % blocks * 4096 + 1000;
            file.Seek(static_cast<LONG>(at), CFile::begin);
            char got[100];
            ASSERT_EQ(file.Read(got, sizeof got), sizeof got);
            ASSERT_TRUE(std::equal(got, got + sizeof got, data.begin() + static_cast<std::ptrdiff_t>(at))) << at;
        }
    };
    readBlocks(7);
    reads = 0;
    readBlocks(13);
    EXPECT_EQ(reads, 0);
}

// Mapped, a file answers jumps with no system call, large reads included,
// with the bytes it had when mapped; bytes added since are read as before.
// A system that maps nothing leaves the reads as they were.
TEST_F(FileTest, MappedReadsNeedNoSystemCallAndReadOnPastTheMapping) {
    std::string data = WritePattern("p", 300000, [](size_t i) { return i * 11 + (i >> 9); });
    for (const bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "mapping refused");
        struct Restore {
            ~Restore() { ActiveMemorySysCalls() = SystemMemorySysCalls(); }
        } restore;
        // Files are not mapped; memory still is.
        if (!mapped)
            ActiveMemorySysCalls().mmap = [](void* address, size_t length, int protection, int flags, int fd,
                                             off_t offset) {
                return fd >= 0 ? MAP_FAILED
                               : SystemMemorySysCalls().mmap(address, length, protection, flags, fd, offset);
            };
        CFile file(Path("p").c_str(), CFile::modeRead);
        auto readAt = [&](DWORD at, UINT count, UINT expected) {
            file.Seek(static_cast<LONG>(at), CFile::begin);
            std::vector<char> got(count);
            ASSERT_EQ(file.Read(got.data(), count), expected) << at;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + expected, data.begin() + at)) << at;
            EXPECT_EQ(file.GetPosition(), at + expected);
        };
        readAt(1000, 10, 10);
        EXPECT_EQ(file.MapForReading(), mapped);
        CountReads();
        for (DWORD at : {250000u, 7u, 120000u, 299990u}) readAt(at, 10, 10);
        readAt(100, 200000, 200000);
        file.Seek(299999, CFile::begin);
        EXPECT_EQ(file.ReadByte(), static_cast<BYTE>(data[299999]));
        if (mapped) {
            EXPECT_EQ(reads, 0);
        }

        CFile writer(Path("p").c_str(), CFile::modeReadWrite);
        writer.Seek(0, CFile::end);
        const std::string more(5000, 'z');
        writer.Write(more.data(), static_cast<UINT>(more.size()));
        writer.Close();
        data += more;
        readAt(299990, 100, 100);
        readAt(304990, 100, 10);
        readAt(310000, 1, 0);
        file.Close();
        data.resize(300000);
        Write("p", data);
    }
}

// A block whose read failed or came back short is not kept: the next jump
// there asks the system again and gets the file's bytes.
TEST_F(FileTest, BlocksNotReadInFullAreNotKept) {
    const std::string data = WritePattern("f", 50000, [](size_t i) { return i * 17 + (i >> 10); });
    CFile file(Path("f").c_str(), CFile::modeRead);
    auto readAt = [&](DWORD at) {
        file.Seek(static_cast<LONG>(at), CFile::begin);
        char got[10];
        EXPECT_EQ(file.Read(got, sizeof got), sizeof got);
        EXPECT_TRUE(std::equal(got, got + sizeof got, data.begin() + at)) << at;
    };
    readAt(30000);  // a jump: from here on blocks are kept
    ActiveFileSysCalls().pread = [](int, void* buffer, size_t count, off_t) -> ssize_t {
        std::memset(buffer, 'x', count / 2);
        errno = EIO;
        return -1;
    };
    file.Seek(8200, CFile::begin);
    char got[10];
    try {
        file.Read(got, sizeof got);
        ADD_FAILURE() << "the failed read was not reported";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_lOsError, EIO);
        e->Delete();
    }
    CountReads();
    readAt(8200);
    EXPECT_EQ(reads, 1);
    reads = 0;
    readAt(49990);  // the last, shorter block
    const int first = reads;
    readAt(20000);
    reads = 0;
    readAt(49990);
    EXPECT_EQ(reads, first);
}

TEST_F(FileTest, WritesSeekBackAndReadBack) {
    {
        CFile file(Path("w").c_str(), CFile::modeCreate | CFile::modeReadWrite);
        std::string text(100000, 'x');
        file.Write(text.data(), 5);
        file.Write(text.data(), static_cast<UINT>(text.size()));
        EXPECT_EQ(file.GetLength(), 100005u);
        file.Seek(1, CFile::begin);
        file.Write("AB", 2);
        file.Seek(0, CFile::begin);
        char head[4];
        ASSERT_EQ(file.Read(head, 4), 4u);
        EXPECT_EQ(std::string(head, 4), "xABx");
        file.Close();
    }
    std::string back = Read("w");
    EXPECT_EQ(back.size(), 100005u);
    EXPECT_EQ(back.substr(0, 4), "xABx");
}

TEST_F(FileTest, OpenFailureFillsTheException) {
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(Path("missing").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, ENOENT);
    EXPECT_EQ(error.m_strFileName, Path("missing").c_str());
    EXPECT_FALSE(file.Open(m_dir.c_str(), CFile::modeRead, &error));  // a folder is no file
    EXPECT_EQ(error.m_cause, CFileException::accessDenied);
}

TEST_F(FileTest, FullDiskIsThrownAtFlushOrClose) {
    CFile file(Path("full").c_str(), CFile::modeCreate | CFile::modeReadWrite);
    ActiveFileSysCalls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    file.Write("abc", 3);
    try {
        file.Close();
        FAIL() << "close reported success on a full disk";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::diskFull);
        e->Delete();
    }
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileTest, ShortAndInterruptedReadsAreRetried) {
    Write("s", "0123456789");
    CFile file(Path("s").c_str(), CFile::modeRead);
    static int calls;
    calls = 0;
    ActiveFileSysCalls().pread = [](int fd, void* buffer, size_t, off_t offset) -> ssize_t {
        if (++calls % 2) {
            errno = EINTR;
            return -1;
        }
        return ::pread(fd, buffer, 1, offset);  // one byte at a time
    };
    char all[16];
    EXPECT_EQ(file.Read(all, sizeof all), 10u);
    EXPECT_EQ(std::string(all, 10), "0123456789");
}

TEST_F(FileTest, ReadByteAgreesWithReadAndHonoursDerivedStreams) {
    const std::string data = WritePattern("b", 100000, [](size_t i) { return i * 13 + (i >> 8); });
    {
        CFile file(Path("b").c_str(), CFile::modeReadWrite);
        for (size_t i = 0; i < 70000; ++i) ASSERT_EQ(file.ReadByte(), static_cast<BYTE>(data[i])) << i;
        EXPECT_EQ(file.GetPosition(), 70000u);
        file.Seek(69990, CFile::begin);  // back inside the window
        EXPECT_EQ(file.ReadByte(), static_cast<BYTE>(data[69990]));
        file.Write("Z", 1);  // written data is read back, not the stale window
        file.Seek(69991, CFile::begin);
        EXPECT_EQ(file.ReadByte(), 'Z');
        file.Seek(99999, CFile::begin);
        EXPECT_EQ(file.ReadByte(), static_cast<BYTE>(data[99999]));
        EXPECT_EQ(file.ReadByte(), -1);
        EXPECT_EQ(file.GetPosition(), 100000u);
    }
    // A stream of its own that also fills the base window: its Read still
    // sees every byte.
    CountingFile counting;
    ASSERT_TRUE(counting.Open(Path("b").c_str(), CFile::modeRead));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(counting.ReadByte(), static_cast<BYTE>(data[static_cast<size_t>(i)]));
    EXPECT_EQ(counting.calls, 10);
}

// ReadBytes delivers what as many ReadByte calls would: in one Read for this
// layer's own files, one Read per byte for a stream of its own.
TEST_F(FileTest, ReadBytesReadsAsReadByteWould) {
    const std::string data = WritePattern("r", 70000, [](size_t i) { return i * 11 + (i >> 10); });
    CFile own(Path("r").c_str(), CFile::modeRead);
    CountingFile counting;
    ASSERT_TRUE(counting.Open(Path("r").c_str(), CFile::modeRead));
    for (CFile* file : {&own, static_cast<CFile*>(&counting)}) {
        std::vector<char> got(5000);
        file->Seek(65000, CFile::begin);  // across the first window's end, then the file's
        EXPECT_EQ(file->ReadBytes(got.data(), 4000), 4000u);
        EXPECT_EQ(file->ReadBytes(got.data() + 4000, 1000), 1000u);
        EXPECT_EQ(std::string(got.data(), got.size()), data.substr(65000));
        EXPECT_EQ(file->ReadBytes(got.data(), 10), 0u);
        EXPECT_EQ(file->GetPosition(), 70000u);
    }
    EXPECT_EQ(counting.calls, 5001);
}
