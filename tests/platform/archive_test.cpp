/*
 * Checks that an archive's buffer and its file's position stay in step: a loading archive reads a
 * whole buffer ahead and gives the surplus back on Close, a storing one holds its bytes until
 * flushed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file/archive.h"
#include "platform/file/file.h"

TEST(Archive, ClosingALoadingArchiveHandsBackTheUnreadRest) {
    auto path = std::filesystem::temp_directory_path() / ("archive_test_" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << std::string(10000, 'q');
    {
        CFile file(path.c_str(), CFile::modeRead);
        file.Seek(3, CFile::begin);
        CArchive ar(&file, CArchive::load, 4096);
        char buffer[8];
        EXPECT_EQ(ar.Read(buffer, 8), 8u);
        EXPECT_EQ(file.GetPosition(), 3u + 4096u);  // it read ahead
        ar.Close();
        // Of the 4096 bytes buffered, 4088 were not taken: 4099 - 4088 = 11, which is the start at
        // 3 plus the 8 bytes read.
        EXPECT_EQ(file.GetPosition(), 11u);
    }
    {
        CFile file(path.c_str(), CFile::modeReadWrite);
        {
            CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete, 4096);
            ar.Write("abc", 3);
        }  // destroyed unflushed: nothing written
        EXPECT_EQ(file.GetPosition(), 0u);
        CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete, 4096);
        ar.Write("abc", 3);
        ar.Flush();
        ar.Close();
        EXPECT_EQ(file.GetPosition(), 3u);
    }
    std::filesystem::remove(path);
}
