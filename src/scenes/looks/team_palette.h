#pragma once
// The team palettes and the team shapes. Colour is never the only cue: every team also
// has its own shape (head plates, foot rings, the minimap), in both palettes.
//
// The palette is a value the caller passes (the arena scene takes it from its options,
// which the app reads from the preferences and the command line); nothing here keeps one.

#include "fighter/team_mark.h"
#include "platform/render/color.h"

namespace cagebreak {

enum class TeamPalette {
    Standard,   // azure, amber, rose
    ColorBlind, // blue, yellow, vermillion: apart under protanopia, deuteranopia, tritanopia
};

// Teams 0-2 and 5 (robots, steel in both palettes); any other number gets grey.
Color TeamColor(int team, TeamPalette palette = TeamPalette::Standard);

// Team 0 a circle, 1 a triangle, 2 a square; robots, and anything else, a diamond.
TeamShape TeamShapeOf(int team);

// Both together, as the match paints a team's fighters.
TeamMark TeamMarkOf(int team, TeamPalette palette);

// The side ring's colours, seen from the player. Every fighter's foot ring is in its own
// team's colour; only the player's own hero also wears the side ring, a dark halo (a
// colour no team has) around it. Team-mates and enemies show none (their entries are
// clear).
struct RingColors {
    Color mine;
    Color ally;
    Color enemy;
};
RingColors RingColorsOf(TeamPalette palette);

} // namespace cagebreak
