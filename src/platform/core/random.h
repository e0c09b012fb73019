#pragma once
// The world's seeded generator (PCG32) with its own range mapping, so a seed gives
// the same numbers with every standard library.

#include <cstdint>
#include <optional>

namespace cagebreak {

class Random {
public:
    explicit Random(uint64_t seed = 1) { Seed(seed); }

    void Seed(uint64_t seed);
    uint32_t NextU32();

    // Uniform in [0, 1).
    double Value01();
    // Uniform in [min, max] (floats; order of the bounds does not matter).
    float Range(float min, float max);
    // Uniform integer in [min, maxExclusive); no value when the range is empty.
    std::optional<int> RangeExclusive(int min, int maxExclusive);
    // Uniform integer in [min, max]; no value when max < min.
    std::optional<int> RangeInclusive(int min, int max);
    // The same for bounds known when compiling: never empty, so there is nothing to unwrap
    // (the same numbers as RangeInclusive(Min, Max)).
    template <int Min, int Max> int InclusiveRange() {
        static_assert(Min <= Max, "an empty range");
        return *RangeInclusive(Min, Max);
    }
    // Uniform in [0, n); n must be > 0 (returns 0 otherwise).
    uint32_t Below(uint32_t n);
    // True with probability p.
    bool Chance(double p) { return Value01() < p; }

    uint64_t State() const { return state_; }

private:
    uint64_t state_ = 0;
    uint64_t inc_ = 0;
};

} // namespace cagebreak
