// Pass 1 of the fast path (compute/passes/): the gap statistics counted in
// memory in stretches against the member that streams them, and the choice
// of the delimiter.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "engine/calculator.h"
#include "engine/compute/byte_source.h"
#include "engine/compute/compute_internal.h"
#include "tests/engine/compute_support.h"

namespace {
using namespace RorEdar;

// The 198-byte file: 0x0A every 20 bytes among spaces.
Bytes EvenLines() {
    Bytes data = Repeat(198, ' ');
    for (int i = 19; i < 180; i += 20) data[i] = '\n';
    return data;
}

// 1000 bytes in which one value occurs 9 times (mean gap 100.2) and the
// others are either frequent or absent.
Bytes SparseValue() {
    Bytes data;
    for (int i = 0; i < 1000; ++i) data += (i % 2) ? 'a' : 'b';
    for (int i = 100; i <= 900; i += 100) data[i] = 'X';
    return data;
}

class DelimiterTest : public ComputeTest {
protected:
    // The statistics of data counted from the stream and counted in memory
    // in stretches, bit for bit.
    void ExpectSameInMemory(const Bytes& data, const ByteGapStats (&fromStream)[256]) {
        ByteSource bytes(Stream("whole" + std::to_string(m_streams.size()), data), true);
        ByteGapStats inMemory[256];
        RorEdar::GatherGapStatsOf(bytes, inMemory);
        for (int c = 0; c < 256; ++c) {
            EXPECT_EQ(inMemory[c].count, fromStream[c].count) << c;
            EXPECT_EQ(inMemory[c].gapSum, fromStream[c].gapSum) << c;
            EXPECT_EQ(inMemory[c].lastPosition, fromStream[c].lastPosition) << c;
            for (auto field : {&ByteGapStats::sumOfSquares, &ByteGapStats::mean, &ByteGapStats::stdDev})
                EXPECT_EQ(std::bit_cast<std::uint64_t>(inMemory[c].*field),
                          std::bit_cast<std::uint64_t>(fromStream[c].*field))
                    << c;
        }
    }
};

TEST_F(DelimiterTest, ChoosesByMeanGapAndDeviation) {
    Bytes tie = Repeat(200, 'a');
    for (int i = 0; i < 200; i += 25) tie[i] = 'Q', tie[i + 1] = 'P';  // P and Q: equal gaps
    const struct {
        const char* name;
        Bytes data;
        int expected;
    } cases[] = {
        {"empty", "", -1},
        {"80 bytes: no window", Bytes(80, 'a').replace(19, 1, "\n").replace(39, 1, "\n").replace(59, 1, "\n"), -1},
        {"198 bytes, lower bound inclusive", EvenLines(), '\n'},
        {"1000 bytes, second window", SparseValue(), 'X'},
        {"equal deviations: lower value", tie, 'P'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_engine.ChooseDelimiter(Stream("f", c.data), 20.0, 80.0), c.expected) << c.name;
    }
}

TEST_F(DelimiterTest, GapStatisticsAndProgress) {
    ByteGapStats stats[256];
    m_engine.GatherGapStats(Stream("f", EvenLines()), stats);
    EXPECT_EQ(stats[int{'\n'}].count, 10);
    EXPECT_EQ(stats[int{'\n'}].mean, 20.0);
    EXPECT_EQ(stats[int{'\n'}].stdDev, 0.0);
    EXPECT_EQ(stats[int{'A'}].mean, 200.0);  // absent: N + 2
    EXPECT_EQ(stats[int{' '}].gapSum, 200u);

    m_log.clear();
    EXPECT_EQ(m_engine.ChooseDelimiter(Stream("g", Repeat(4096, 'a')), 20.0, 80.0), -1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"start 0 4096 Pass 1 of 3:", "progress 0", "progress 4096", "end"}));
}

TEST_F(DelimiterTest, SquareSumsPastExactDoublesRoundAsAddedInOrder) {
    // Past 2^53 a double sum of squared gaps depends on the order of the
    // additions: rare values in a file of 100 MB, one with a gap whose square
    // rounds and then gaps of 1 that round away or not.
    Bytes data(100'000'000, 'a');
    for (size_t i = 1; i < data.size(); i += 7) data[i] = 'b';
    data[1000] = 'X';
    for (size_t i = 94'950'001; i < 94'950'100; i += 1 + i % 3) data[i] = 'X';
    data[50'000'000] = 'Y';
    data[99'999'990] = 'Y';

    // Every gap added to a double in order, the closing one to N + 1 included.
    double squares[256] = {};
    std::uint64_t exact[256] = {};
    std::int64_t last[256];
    std::fill(std::begin(last), std::end(last), -1);
    auto add = [&](int c, std::int64_t at) {
        const std::uint64_t gap = static_cast<std::uint64_t>(at - last[c]);
        last[c] = at;
        squares[c] += static_cast<double>(gap) * static_cast<double>(gap);
        exact[c] += gap * gap;
    };
    for (size_t i = 0; i < data.size(); ++i) add(static_cast<unsigned char>(data[i]), static_cast<std::int64_t>(i));
    for (int c = 0; c < 256; ++c) add(c, static_cast<std::int64_t>(data.size()) + 1);
    ASSERT_NE(squares[int{'X'}], static_cast<double>(exact[int{'X'}]));

    ByteGapStats stats[256];
    m_engine.GatherGapStats(Stream("f", data), stats);
    for (int c = 0; c < 256; ++c) {
        const double mean = static_cast<double>(static_cast<DWORD>(data.size() + 2)) / stats[c].count;
        const double deviation = std::sqrt(squares[c] / stats[c].count - mean * mean);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(stats[c].sumOfSquares), std::bit_cast<std::uint64_t>(squares[c])) << c;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(stats[c].mean), std::bit_cast<std::uint64_t>(mean)) << c;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(stats[c].stdDev), std::bit_cast<std::uint64_t>(deviation)) << c;
    }
    EXPECT_EQ(stats[int{'Y'}].count, 3);
    EXPECT_EQ(stats[int{'a'}].count + stats[int{'b'}].count + stats[int{'X'}].count + stats[int{'Y'}].count,
              static_cast<LONG>(data.size()) + 4);
    ExpectSameInMemory(data, stats);
}

// Counted in stretches of a megabyte, the gaps that cross from one to the
// next, or over several, come out as counted in one go.
TEST_F(DelimiterTest, GapsAcrossStretches) {
    Bytes data(5'500'000, 'a');
    for (size_t i = 3; i < data.size(); i += 97) data[i] = '\n';
    for (size_t i : {size_t{1048575}, size_t{1048576}, size_t{3'200'000}}) data[i] = 'X';  // across one, then two
    data[2'097'151] = 'Y';  // the last byte of a stretch, and the only one
    data.back() = 'Z';
    ByteGapStats stats[256];
    m_engine.GatherGapStats(Stream("f", data), stats);
    ExpectSameInMemory(data, stats);
}

}  // namespace
