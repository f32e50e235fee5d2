// Comparing segments of repetitive data with the stretches learnt on the way
// must give what comparing every byte gives: the same order and the same
// common length, in one file and across two, wherever the pair lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "engine/compute/byte_source.h"
#include "engine/compute/index/repeats.h"
#include "engine/compute/segment_scan.h"
#include "tests/engine/compute_support.h"

namespace {
using namespace RorEdar;

using Random = std::mt19937;

int Pick(Random& rng, int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); }

// A word repeated after a short start, with a few changed bytes. With an
// echo, the word holds that many bytes twice (x p x q): places an echo apart
// agree for long without being in step.
Bytes Repeated(Random& rng, int period, int echo, int length, int changes) {
    Bytes word;
    while (static_cast<int>(word.size()) < echo) word += static_cast<char>('a' + Pick(rng, 0, 3));
    if (echo > 0) word = word + "p" + word + "q";
    while (static_cast<int>(word.size()) < period) word += static_cast<char>('a' + Pick(rng, 0, 3));
    Bytes out(static_cast<size_t>(Pick(rng, 0, 30)), 'z');
    while (static_cast<int>(out.size()) < length) out += word;
    for (int c = 0; c < changes; ++c) out[static_cast<size_t>(Pick(rng, 0, length - 1))] = 'e';
    return out;
}

class RepeatsTest : public ComputeTest {
protected:
    // Pairs in step (a multiple of the period apart, give or take a byte),
    // pairs an echo apart, and pairs anywhere.
    void ExpectSameAnswers(Repeats& as, Repeats& bs, int delimiter, Random& rng, const std::string& what) {
        const LONG sizeA = static_cast<LONG>(m_sizes.at(&as));
        const LONG sizeB = static_cast<LONG>(m_sizes.at(&bs));
        for (int pair = 0; pair < 400; ++pair) {
            const LONG a = Pick(rng, 0, sizeA);
            LONG b = Pick(rng, 0, sizeB);
            const LONG shift = pair % 4 == 2 && m_echo > 0 ? m_echo + 1 : Pick(rng, -1, 1);
            if (pair % 2 == 0) b = std::clamp<LONG>(a + Pick(rng, -8, 8) * m_period + shift, 0, sizeB);
            LONG expected;
            LONG common;
            const int order = RorEdar::CompareSegmentsAt(as.Source(), a, bs.Source(), b, delimiter, expected);
            ASSERT_EQ(RorEdar::CompareRepeating(as, a, bs, b, delimiter, common), order)
                << what << ", pair " << a << " and " << b;
            ASSERT_EQ(common, expected) << what << ", pair " << a << " and " << b;
        }
    }

    std::map<const Repeats*, size_t> m_sizes;
    int m_period = 1;
    int m_echo = 0;
};

TEST_F(RepeatsTest, AnswersAsComparingEveryByte) {
    struct Case {
        int period;
        int echo;
        int delimiter;
        const char* what;
    };
    const Case cases[] = {
        {1, 0, 0, "one byte over and over"},
        {13, 0, 0, "a short word"},
        {700, 0, 0, "a long word"},
        {2048, 0, 0, "the longest period looked for"},
        {2100, 0, 0, "a period too long to be looked for"},
        {13, 0, 'b', "a word holding the delimiter"},
        {602, 300, 0, "a word holding 300 bytes twice"},
    };
    for (const Case& c : cases) {
        Random rng(static_cast<unsigned>(c.period));
        m_period = c.period;
        m_echo = c.echo;
        const Bytes original = Repeated(rng, c.period, c.echo, 60000, 3);
        Bytes changed = original;
        for (int k = 0; k < 3; ++k) changed[static_cast<size_t>(Pick(rng, 0, 59999))] = 'f';
        // The new file is read in blocks, as when computing.
        ByteSource originalSource(Stream("original" + std::to_string(c.period), original), true);
        ByteSource newSource(Stream("new" + std::to_string(c.period), changed), false);
        Repeats inOriginal(originalSource);
        Repeats inNew(newSource);
        m_sizes = {{&inOriginal, original.size()}, {&inNew, changed.size()}};
        ExpectSameAnswers(inOriginal, inOriginal, c.delimiter, rng, std::string(c.what) + ", one file");
        ExpectSameAnswers(inNew, inOriginal, c.delimiter, rng, std::string(c.what) + ", two files");
        ExpectSameAnswers(inOriginal, inNew, c.delimiter, rng, std::string(c.what) + ", two files the other way");
    }
}

}  // namespace
