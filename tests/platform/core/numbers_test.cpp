// Number and vector helpers: defined results for every input, independent of locale.

#include "platform/core/math.h"
#include "platform/core/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace cagebreak {
namespace {

// Checks the number and vector helpers against fixed expectations, mostly by running small tables
// of inputs through one function. Results that a helper defines for degenerate input, such as a
// zero vector or NaN, are mostly compared exactly, while computed geometry gets a tolerance. The
// tests share no objects, but the formatting test switches the process-wide C locale and has to
// put it back before it ends.
TEST(ParseInt, WholeStringOrNoValue) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-17", -17},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5a", std::nullopt},
        {"1.5", std::nullopt},
        {"--1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseInt(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST(TruncToInt, SaturatesAndMapsNaNToZero) {
    struct Case {
        double in;
        int32_t out;
    };
    // Converting an out-of-range double to an int is undefined in C++, so 1e20 and infinity must
    // be caught before the cast. Truncation goes toward zero: -10.9 gives -10, not -11.
    const Case cases[] = {
        {10.9, 10},
        {-10.9, -10},
        {0.0, 0},
        {1e20, std::numeric_limits<int32_t>::max()},
        {-1e20, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncToInt(c.in), c.out) << c.in;
    }
    // Halves go away from zero; rounding half to even would give 2 and -2 here.
    EXPECT_EQ(RoundToInt(2.5), 3);
    EXPECT_EQ(RoundToInt(-2.5), -3);
}

TEST(Format, SevenSignificantDigitsWithoutTrailingZerosInAnyLocale) {
    // A comma-decimal locale must not change the output (when the machine has one).
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved = old ? old : "C";
    // If the locale is not installed this returns null and changes nothing, so the cases then run
    // in the current locale.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        double in;
        const char* out;
    };
    // Seven digits turn 1.23456789e8 into 1.234568e+08, and negative zero loses its sign.
    const Case cases[] = {
        {3.5, "3.5"},
        {12, "12"},
        {0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333"},
        {123456789, "1.234568e+08"},
        {-2.25, "-2.25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloat(c.in), c.out);
    }
    EXPECT_EQ(FormatInt(-1234567), "-1234567");
    // Without this, later tests in the same process would inherit the comma decimal.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(VectorHelpers, DegenerateInputHasDefinedResults) {
    EXPECT_EQ(Normalize(Vec3(0)), Vec3(0));
    EXPECT_NEAR(glm::length(Normalize(Vec3(3, 0, 4))), 1.0f, 1e-6);
    EXPECT_EQ(Angle(Vec3(0), Vec3(1, 0, 0)), 0.0f);
    EXPECT_NEAR(Angle(Vec3(1, 0, 0), Vec3(0, 0, 1)), 90.0f, 1e-4);
    Quat keep = EulerToQuat(Vec3(0, 45, 0));
    EXPECT_EQ(LookRotationOr(Vec3(0), keep), keep);
    // Straight up has no yaw: still a valid rotation whose forward is up.
    Quat up = LookRotation(Vec3(0, 1, 0));
    EXPECT_NEAR(glm::length(up * vec::Forward - Vec3(0, 1, 0)), 0, 1e-5);
    // Opposite directions: slerp must not produce NaN.
    Vec3 s = Slerp(Vec3(1, 0, 0), Vec3(-1, 0, 0), 0.5f);
    EXPECT_FALSE(std::isnan(s.x));
    Quat q = Slerp(IdentityQuat(), IdentityQuat(), 0.5f);
    EXPECT_FALSE(std::isnan(q.w));
    EXPECT_EQ(NormalizeQuat(Quat(0, 0, 0, 0)), IdentityQuat());
}

TEST(Rotations, EulerRoundTripsAndAxesMatchTheConvention) {
    EXPECT_NEAR(glm::length(EulerToQuat(Vec3(0, 90, 0)) * vec::Forward - vec::Right), 0, 1e-5);
    EXPECT_NEAR(glm::length(EulerToQuat(Vec3(90, 0, 0)) * vec::Forward - vec::Down), 0, 1e-5);
    const Vec3 angles[] = {{10, 20, 30}, {0, 270, 0}, {350, 5, 0}, {45, 135, 60}};
    for (Vec3 e : angles) {
        Vec3 back = QuatToEuler(EulerToQuat(e));
        // Compares the rotations, not the angles, because different Euler triples can describe the
        // same rotation.
        EXPECT_LT(Angle(EulerToQuat(back), EulerToQuat(e)), 0.01f) << e.x << " " << e.y << " " << e.z;
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(back[i], 0.0f);
            EXPECT_LT(back[i], 360.0f);
        }
    }
    Vec3 r = RotateAround(Vec3(1, 0, 0), Vec3(0), vec::Up, 90);
    EXPECT_NEAR(glm::length(r - Vec3(0, 0, -1)), 0, 1e-5);
}

TEST(Smoothing, SmoothDampConvergesWithoutOvershoot) {
    float v = 0;
    float vel = 0;
    float maxSeen = 0;
    for (int i = 0; i < 300; ++i) {
        // The velocity is carried from call to call through vel. The 300 steps cover 5 seconds,
        // fifty times the smoothing time of 0.1.
        v = SmoothDamp(v, 1.0f, vel, 0.1f, 1.0f / 60);
        maxSeen = std::max(maxSeen, v);
    }
    EXPECT_NEAR(v, 1.0f, 1e-3);
    EXPECT_LE(maxSeen, 1.0f);
}

TEST(Perlin, StaysInUnitRangeAndIsSmooth) {
    float lo = 1, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        // x runs from -50 to about 223.9, so negative coordinates are sampled too.
        float x = static_cast<float>(i) * 0.137f - 50;
        float n = PerlinNoise(x, x * 0.71f + 3);
        lo = std::min(lo, n);
        hi = std::max(hi, n);
        EXPECT_LT(std::abs(PerlinNoise(x + 0.001f, x * 0.71f + 3) - n), 0.01f);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_GT(hi - lo, 0.5f); // it really varies
    EXPECT_EQ(PerlinNoise(std::nanf(""), 0), 0.5f);
}

} // namespace
} // namespace cagebreak
