#pragma once
// The sizes of the system's pages, for all that aligns, rounds or touches
// memory by them: the large arrays, first touch, the file layer's block cache.
#include <cstddef>

inline constexpr std::size_t SmallPageSize = 4096;
// Where the kernel offers large pages, one TLB entry covers this much.
inline constexpr std::size_t LargePageSize = std::size_t{2} << 20;
