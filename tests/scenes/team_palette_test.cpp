// The team palettes and shapes: today's colours kept, the colour-blind palette apart under
// every simulated dichromacy, and a shape for every team.

#include "scenes/looks/team_palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace cagebreak {
namespace {

using Vec3d = std::array<double, 3>;
using Mat3d = std::array<Vec3d, 3>;

// Dichromat vision on linear RGB: Machado, Oliveira and Fernandes (2009), full severity.
const std::pair<const char*, Mat3d> kVisions[] = {
    {"normal", Mat3d{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"protanopia",
     Mat3d{{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}}},
    {"deuteranopia",
     Mat3d{{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}}},
    {"tritanopia",
     Mat3d{{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}}},
};

// Decodes one sRGB channel, 0 to 1, to linear light; 0.5 becomes about 0.214. The vision matrices
// hold for linear values, so this has to come before them.
double Linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// CIELAB (D65) of the colour as seen with `vision`.
Vec3d LabSeen(Color c, const Mat3d& vision) {
    // Alpha plays no part: colours are compared as if opaque.
    Vec3d rgb{Linear(c.r), Linear(c.g), Linear(c.b)};
    Vec3d seen{};
    for (size_t i = 0; i < 3; ++i) {
        double v = 0;
        for (size_t j = 0; j < 3; ++j) {
            v += vision[i][j] * rgb[j];
        }
        // A matrix can push a channel out of range. Pure green under protanopia gives about
        // (1.053, 0.786, -0.048), which is brought back to (1, 0.786, 0).
        seen[i] = std::clamp(v, 0.0, 1.0);
    }
    // Dividing by the white point makes white come out at about 1 on each axis, hence L near 100
    // with a and b near 0.
    double x = (0.4124 * seen[0] + 0.3576 * seen[1] + 0.1805 * seen[2]) / 0.95047;
    double y = 0.2126 * seen[0] + 0.7152 * seen[1] + 0.0722 * seen[2];
    double z = (0.0193 * seen[0] + 0.1192 * seen[1] + 0.9505 * seen[2]) / 1.08883;
    // The straight piece replaces the cube root near black, where the root is too steep. The two
    // meet at the threshold, both giving about 0.207.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// CIEDE2000 colour difference.
double DeltaE2000(const Vec3d& p, const Vec3d& q) {
    const double pi = std::numbers::pi;
    auto rad = [pi](double d) { return d * pi / 180; };
    double c1 = std::hypot(p[1], p[2]);
    double c2 = std::hypot(q[1], q[2]);
    double cMean7 = std::pow((c1 + c2) / 2, 7);
    // Stretches the a axis for dull colours: with no chroma g is 0.5, and it falls towards 0 for
    // vivid ones. The added constant also keeps the division defined when both colours are grey.
    double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7))));
    double a1 = (1 + g) * p[1];
    double a2 = (1 + g) * q[1];
    double cp1 = std::hypot(a1, p[2]);
    double cp2 = std::hypot(a2, q[2]);
    // `atan2` answers from -180 to 180 degrees; negatives are turned by a full circle, so -90
    // becomes 270.
    auto hue = [pi](double b, double a) {
        double h = std::atan2(b, a) * 180 / pi;
        return h < 0 ? h + 360 : h;
    };
    double h1 = hue(p[2], a1);
    double h2 = hue(q[2], a2);
    double dh = 0;
    double hMean = h1 + h2;
    // Without chroma a colour has no hue, so the hue difference stays 0 and the mean stays the
    // plain sum.
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        // Takes the short way round the circle. From 350 to 10 degrees the raw difference is -340,
        // which becomes 20.
        dh += dh > 180 ? -360 : (dh < -180 ? 360 : 0);
        // The mean has to lie on the short side too: 350 and 10 add up to 360, less 360 and halved
        // is 0, where a plain average would give 180.
        hMean = std::abs(h1 - h2) <= 180 ? (h1 + h2) / 2 : (h1 + h2 + (h1 + h2 < 360 ? 360 : -360)) / 2;
    }
    double dL = q[0] - p[0];
    double dC = cp2 - cp1;
    // Turns the hue angle into a distance comparable with the lightness and chroma differences,
    // growing with the chroma of both colours.
    double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
    double lMean = (p[0] + q[0]) / 2;
    double cpMean7 = std::pow((cp1 + cp2) / 2, 7);
    double t = 1 - 0.17 * std::cos(rad(hMean - 30)) + 0.24 * std::cos(rad(2 * hMean)) +
               0.32 * std::cos(rad(3 * hMean + 6)) - 0.20 * std::cos(rad(4 * hMean - 63));
    // Lightness differences weigh fully around L = 50 and less towards the ends: at a mean of 100
    // the divisor is about 1.75.
    double sl = 1 + 0.015 * (lMean - 50) * (lMean - 50) / std::sqrt(20 + (lMean - 50) * (lMean - 50));
    double sc = 1 + 0.045 * (cp1 + cp2) / 2;
    double sh = 1 + 0.015 * (cp1 + cp2) / 2 * t;
    // Couples chroma and hue for blues. It peaks at a mean hue of 275 degrees and fades to nearly
    // nothing away from it.
    double rt = -std::sin(rad(60 * std::exp(-std::pow((hMean - 275) / 25, 2)))) * 2 *
                std::sqrt(cpMean7 / (cpMean7 + std::pow(25.0, 7)));
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

// The table pins the standard colours by value, so changing one has to be done here as well.
// Numbers that belong to no team share one grey in both palettes.
TEST(TeamPalette, StandardKeepsTodaysColoursAndOnlyTheTeamsChangeForColourBlindness) {
    struct Case {
        int team;
        uint32_t standard;
        bool changes; // the colour-blind palette gives it another colour
    };
    const Case cases[] = {
        {0, 0x3a86ff, true},   {1, 0xffbe0b, true},  {2, 0xff006e, true},  {5, 0x9aa3ae, false},
        {-1, 0x808080, false}, {3, 0x808080, false}, {4, 0x808080, false}, {6, 0x808080, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.team);
        EXPECT_EQ(TeamColor(k.team), Color::Hex(k.standard)) << "the default is the standard palette";
        EXPECT_EQ(TeamColor(k.team, TeamPalette::Standard), Color::Hex(k.standard));
        // Compares "differs from standard" with the flag, so a colour that changed by accident
        // fails just like one that failed to change.
        EXPECT_EQ(TeamColor(k.team, TeamPalette::ColorBlind) != Color::Hex(k.standard), k.changes);
        EXPECT_EQ(TeamColor(k.team, TeamPalette::ColorBlind).a, 1.0f);
    }
}

// Normal vision is among the simulated ones, so the bounds hold there too. Twelve pairs over the
// five sets, under four visions, make 48 comparisons.
TEST(TeamPalette, ColourBlindTeamsAndRingsStayApartUnderEveryDichromacy) {
    const RingColors rings = RingColorsOf(TeamPalette::ColorBlind);
    struct Set {
        const char* what;
        std::vector<Color> colors;
        double apart; // CIEDE2000, for every pair
    };
    const Set sets[] = {
        {"teams",
         {TeamColor(0, TeamPalette::ColorBlind), TeamColor(1, TeamPalette::ColorBlind),
          TeamColor(2, TeamPalette::ColorBlind)},
         28},
        // Every foot ring is in its team's colour; the player's own has the halo around it.
        {"the player's halo and the teams",
         {rings.mine, TeamColor(0, TeamPalette::ColorBlind), TeamColor(1, TeamPalette::ColorBlind),
          TeamColor(2, TeamPalette::ColorBlind)},
         28},
        // The robots' steel against each team: told apart by shape too, so a looser bound.
        {"robots and team 0", {TeamColor(5, TeamPalette::ColorBlind), TeamColor(0, TeamPalette::ColorBlind)}, 18},
        {"robots and team 1", {TeamColor(5, TeamPalette::ColorBlind), TeamColor(1, TeamPalette::ColorBlind)}, 18},
        {"robots and team 2", {TeamColor(5, TeamPalette::ColorBlind), TeamColor(2, TeamPalette::ColorBlind)}, 18},
    };
    for (const Set& s : sets) {
        for (const auto& [vision, matrix] : kVisions) {
            for (size_t i = 0; i < s.colors.size(); ++i) {
                // Starting after `i` visits each pair once and skips a colour against itself,
                // whose difference of 0 would fail.
                for (size_t j = i + 1; j < s.colors.size(); ++j) {
                    EXPECT_GT(DeltaE2000(LabSeen(s.colors[i], matrix), LabSeen(s.colors[j], matrix)), s.apart)
                        << s.what << ", " << vision << ": " << i << " and " << j;
                }
            }
        }
    }
}

// Tests the measuring tool: if the simulation or the difference formula went wrong, the bounds in
// the test above would mean little.
TEST(TeamPalette, TheCheckTellsAPairThatDeuteranopiaMergesFromOneItKeeps) {
    // Red against green is the pair deuteranopia loses; blue against yellow it keeps.
    const Mat3d& deutan = kVisions[2].second;
    const Mat3d& normal = kVisions[0].second;
    const Color red = Color::Hex(0xd03020), green = Color::Hex(0x5a9a10);
    EXPECT_GT(DeltaE2000(LabSeen(red, normal), LabSeen(green, normal)), 40);
    EXPECT_LT(DeltaE2000(LabSeen(red, deutan), LabSeen(green, deutan)), 12);
    EXPECT_GT(DeltaE2000(LabSeen(Color::Hex(0x0072b2), deutan), LabSeen(Color::Hex(0xf0e442), deutan)), 40);
}

TEST(TeamShapes, EachTeamHasItsOwnShapeAndEveryoneElseTheNeutralDiamond) {
    const std::pair<int, TeamShape> cases[] = {
        {0, TeamShape::Circle},  {1, TeamShape::Triangle}, {2, TeamShape::Square},
        {5, TeamShape::Diamond}, {-1, TeamShape::Diamond}, {3, TeamShape::Diamond},
    };
    for (auto [team, shape] : cases) {
        EXPECT_EQ(TeamShapeOf(team), shape) << team;
        for (TeamPalette p : {TeamPalette::Standard, TeamPalette::ColorBlind}) {
            // The combined mark must agree with the separate shape and colour functions, so
            // callers may use either.
            TeamMark m = TeamMarkOf(team, p);
            EXPECT_EQ(m.shape, shape) << team << " in both palettes";
            EXPECT_EQ(m.color, TeamColor(team, p)) << team;
        }
    }
}

} // namespace
} // namespace cagebreak
