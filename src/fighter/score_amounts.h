#pragma once
// The team counts and what a team scores, by event. The fighter layer and everything
// above it count teams and score hits with these; the match's rules build on them.

#include <array>

namespace cagebreak {

inline constexpr int kNumberTeam = 3;
inline constexpr int kNumberMem = 4;
inline constexpr int kRobotTeam = 5;

// What a team scores, by event: every hit it lands, every hero it downs, each of its own
// heroes downed, every robot it destroys. No other single change of a score exists
// (besides a pause's compensation), which the match's invariant check holds it to.
inline constexpr float kScoreHit = 0.05f;
inline constexpr float kScoreDown = 2;
inline constexpr float kScoreDowned = -1;
inline constexpr float kScoreRobot = 1;
inline constexpr std::array<float, 4> kScoreAmounts{kScoreHit, kScoreDown, kScoreDowned, kScoreRobot};

} // namespace cagebreak
