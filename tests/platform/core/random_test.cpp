// The seeded generator: reproducible, ranges exactly as named, empty ranges give nothing.

#include "platform/core/random.h"

#include <gtest/gtest.h>

#include <map>

namespace cagebreak {
namespace {

// Pins down the seeded generator: equal seeds must give equal sequences, and each range method
// must respect its bounds. Seeds are fixed, so even the statistical check gives the same result on
// every run.
TEST(Random, SameSeedSameSequenceAndAGoldenValue) {
    Random a(7);
    Random b(7);
    Random c(8);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        uint32_t x = a.NextU32();
        EXPECT_EQ(x, b.NextU32());
        // The |= does not short-circuit, so c advances once per pass and stays in step with a and
        // b.
        differs |= x != c.NextU32();
    }
    EXPECT_TRUE(differs);
    // Guards the mapping itself: a change here changes every seeded match.
    Random g(1);
    uint64_t sum = 0;
    for (int i = 0; i < 1000; ++i) {
        // Multiplying by 31 makes the order of draws count; unsigned overflow simply wraps modulo
        // 2^64.
        sum = sum * 31 + static_cast<uint64_t>(*g.RangeExclusive(0, 1000));
    }
    EXPECT_EQ(sum, 2517974592301224579ULL);
}

TEST(Random, RangesAreExactlyAsNamed) {
    Random r(3);
    std::map<int, int> excl, incl;
    for (int i = 0; i < 6000; ++i) {
        excl[*r.RangeExclusive(1, 4)]++;
        incl[*r.RangeInclusive(1, 3)]++;
    }
    EXPECT_EQ(excl.size(), 3u);
    EXPECT_EQ(excl.begin()->first, 1);
    EXPECT_EQ(excl.rbegin()->first, 3);
    EXPECT_EQ(incl.size(), 3u);
    for (auto& [k, n] : excl) {
        // 6000 draws over three values should give about 2000 each.
        EXPECT_NEAR(n, 2000, 200) << k;
    }
    EXPECT_FALSE(r.RangeExclusive(5, 5).has_value());
    EXPECT_FALSE(r.RangeExclusive(5, 4).has_value());
    EXPECT_FALSE(r.RangeInclusive(5, 4).has_value());
    EXPECT_EQ(r.RangeInclusive(5, 5), 5);
    // This range holds 2^32 values, one more than a uint32_t can count.
    EXPECT_TRUE(r.RangeInclusive(INT32_MIN, INT32_MAX).has_value());
    for (int i = 0; i < 1000; ++i) {
        float f = r.Range(-2.0f, 2.0f);
        EXPECT_GE(f, -2.0f);
        EXPECT_LE(f, 2.0f);
        double v = r.Value01();
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }
}

} // namespace
} // namespace cagebreak
