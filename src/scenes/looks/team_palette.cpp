#include "scenes/looks/team_palette.h"

namespace cagebreak {

Color TeamColor(int team, TeamPalette palette) {
    if (team == 5) {
        return Color::Hex(0x9aa3ae); // robots: steel, on nobody's side in either palette
    }
    if (team < 0 || team > 2) {
        return Color::Hex(0x808080);
    }
    if (palette == TeamPalette::ColorBlind) {
        // Okabe-Ito blue and yellow, and its vermillion deepened (#d55e00 to #c44000):
        // yellow against vermillion is the pair deuteranopia squeezes most, and the darker
        // one lifts it from 24 to 31 (CIEDE2000, simulated). Every pair is then 30 or more
        // apart under protanopia, deuteranopia and tritanopia (the standard palette's worst
        // is 24). Orange, the set's usual partner for blue, is only 12 from yellow there.
        const Color colorBlind[3] = {Color::Hex(0x0072b2), Color::Hex(0xf0e442), Color::Hex(0xc44000)};
        return colorBlind[team];
    }
    const Color standard[3] = {Color::Hex(0x3a86ff), Color::Hex(0xffbe0b), Color::Hex(0xff006e)};
    return standard[team];
}

TeamShape TeamShapeOf(int team) {
    switch (team) {
    case 0:
        return TeamShape::Circle;
    case 1:
        return TeamShape::Triangle;
    case 2:
        return TeamShape::Square;
    default:
        return TeamShape::Diamond;
    }
}

TeamMark TeamMarkOf(int team, TeamPalette palette) {
    return TeamMark{TeamShapeOf(team), TeamColor(team, palette)};
}

RingColors RingColorsOf(TeamPalette /*palette*/) {
    // Near black: in no palette a team's colour, far from all three for every kind of
    // colour vision, and it stands out on the light floor. A hue by side (green, blue,
    // red) would put one team's colour on another team.
    const Color clear(1, 1, 1, 0);
    return RingColors{Color(0.04f, 0.05f, 0.1f, 0.9f), clear, clear};
}

} // namespace cagebreak
