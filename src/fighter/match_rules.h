#pragma once
// The arithmetic of a match: clock text, ranking, the player's score and the pause
// compensation. Pure functions, so the rules are testable on their own.

#include "fighter/score_amounts.h"

#include <array>
#include <string>

namespace cagebreak {

// "0" + minutes + ":" + seconds padded to two digits: 75 -> "01:15", 5 -> "00:05",
// 600 -> "010:00". Negative times read "00:00".
std::string ClockText(int remainingSeconds);

// Ranks from scores: the top score ranks 1, the bottom 3, anything else keeps its old
// rank (2 from creation). Ties share a rank.
std::array<int, kNumberTeam> RankTeams(const std::array<float, kNumberTeam>& scores,
                                       std::array<int, kNumberTeam> previous = {2, 2, 2});

// damageGive / 10 + (100 div rank + kill x 10) - deathCount x 5. A rank outside 1-3 is
// treated as 3 (it cannot happen with three teams).
float PlayerScore(float damageGive, int kill, int deathCount, int rank);

// Points a team earns for a pause: its average rate so far times the paused seconds,
// damped by `damp` (drawn from [0.75, 1]). No points for a pause at the very start
// (`timeBefore` of 0 or less), so nothing is divided by zero.
float PauseCompensation(float teamScore, float timeBefore, float pausedSeconds, float damp);

} // namespace cagebreak
