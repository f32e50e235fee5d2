// Large arrays and the block cache's store take their memory through the
// memory seam: large ones mapped on a large page, small ones from the heap,
// and a mapping the system refuses is std::bad_alloc, with nothing changed;
// filling them on several threads.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/file/block_cache.h"
#include "platform/memory/first_touch.h"
#include "platform/memory/large_array.h"
#include "platform/memory/pages.h"
#include "platform/memory/syscalls.h"

namespace {
// Counts the mappings made through the seam, and refuses them when asked.
struct Mappings {
    static inline int made = 0;
    static inline bool refuse = false;
    static void* Map(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
        if (refuse) {
            errno = ENOMEM;
            return MAP_FAILED;
        }
        ++made;
        return SystemMemorySysCalls().mmap(address, length, protection, flags, fd, offset);
    }
};

class LargeArrayTest : public ::testing::Test {
protected:
    LargeArrayTest() {
        Mappings::made = 0;
        Mappings::refuse = false;
        ActiveMemorySysCalls().mmap = Mappings::Map;
    }
    ~LargeArrayTest() override { ActiveMemorySysCalls() = SystemMemorySysCalls(); }
};

TEST_F(LargeArrayTest, LargeOnesAreMappedOnALargePage) {
    for (const std::size_t bytes : {LargePageSize, LargePageSize + 1, 3 * LargePageSize + SmallPageSize / 2}) {
        const int before = Mappings::made;
        LargeArray<std::uint8_t> array(bytes, 1);
        EXPECT_EQ(Mappings::made, before + 1) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data()) % LargePageSize, 0u) << bytes;
        EXPECT_EQ(array.back(), 1);  // the tail beyond the last large page is there too
    }
    LargeArray<std::uint64_t> small(LargePageSize / sizeof(std::uint64_t) - 1);
    EXPECT_EQ(Mappings::made, 3) << "a small array was mapped";
}

TEST_F(LargeArrayTest, RefusedMappingIsBadAllocAndChangesNothing) {
    LargeArray<std::uint32_t> array(1000, 7);
    Mappings::refuse = true;
    EXPECT_THROW(array.resize(LargePageSize), std::bad_alloc);
    EXPECT_EQ(array.size(), 1000u);
    EXPECT_EQ(array[999], 7u);
    array.resize(2000);  // small enough for the heap
    EXPECT_EQ(array[999], 7u);
    EXPECT_THROW(CBlockCache(), std::bad_alloc);
    Mappings::refuse = false;
    CBlockCache cache;
    EXPECT_EQ(Mappings::made, 1);
    EXPECT_EQ(cache.Find(0), nullptr);
}
// Filled in stretches on several threads: every element, none beyond.
TEST(AssignInParallel, FillsEveryElementOverAnyContents) {
    LargeArray<std::uint64_t> array(10, 7);
    for (size_t count : {size_t{0}, size_t{3}, (size_t{4} << 20) / 8 + 1, (size_t{9} << 20) / 8 - 1}) {
        AssignInParallel(array, count, std::uint64_t{0});
        ASSERT_EQ(array.size(), count);
        EXPECT_EQ(std::count(array.begin(), array.end(), 0u), static_cast<std::ptrdiff_t>(count)) << count;
        std::fill(array.begin(), array.end(), 5);
    }
}

}  // namespace
