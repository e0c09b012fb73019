/*
 * Steps a 64-bit state to draw 32-bit numbers and maps them to floats and integer ranges. Every
 * mapping draws through NextU32, so the kind and order of calls decide what later calls return for
 * a given seed.
 */
#include "platform/core/random.h"

namespace cagebreak {

void Random::Seed(uint64_t seed) {
    state_ = 0;
    // The increment must be odd for the state to run through all 2^64 values.
    inc_ = (seed << 1u) | 1u;
    NextU32();
    state_ += 0x853c49e6748fea9bULL ^ seed;
    NextU32();
}

uint32_t Random::NextU32() {
    uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + inc_;
    auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    auto rot = static_cast<uint32_t>(old >> 59u);
    // The mask matters at rot 0, where a shift by 32 would be undefined.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

double Random::Value01() {
    // 53 random bits from two draws.
    uint64_t hi = NextU32() >> 5;
    uint64_t lo = NextU32() >> 6;
    return static_cast<double>(hi * 67108864ULL + lo) / 9007199254740992.0;
}

float Random::Range(float min, float max) {
    double t = static_cast<double>(NextU32()) / 4294967295.0; // inclusive of both ends
    return static_cast<float>(min + (static_cast<double>(max) - min) * t);
}

uint32_t Random::Below(uint32_t n) {
    if (n == 0) {
        return 0;
    }
    // Lemire's multiply-shift with rejection: exactly uniform.
    uint64_t m = static_cast<uint64_t>(NextU32()) * n;
    auto low = static_cast<uint32_t>(m);
    if (low < n) {
        // This is 2^32 mod n: for n = 6 it is 4, so low words 0 to 3 are redrawn.
        uint32_t threshold = (0u - n) % n;
        while (low < threshold) {
            m = static_cast<uint64_t>(NextU32()) * n;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<uint32_t>(m >> 32);
}

std::optional<int> Random::RangeExclusive(int min, int maxExclusive) {
    if (maxExclusive <= min) {
        return std::nullopt;
    }
    auto span = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - min);
    return static_cast<int>(min + static_cast<int64_t>(Below(span)));
}

std::optional<int> Random::RangeInclusive(int min, int max) {
    if (max < min) {
        return std::nullopt;
    }
    // Only the full int range gives 2^32, too wide for Below; a raw draw is then the offset.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
    if (span > 0xffffffffULL) {
        return static_cast<int>(static_cast<int64_t>(min) + NextU32());
    }
    return static_cast<int>(min + static_cast<int64_t>(Below(static_cast<uint32_t>(span))));
}

} // namespace cagebreak
