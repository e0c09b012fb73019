/*
 * Works out clock text, team ranks, the player's score and pause points from the arguments alone,
 * keeping no state between calls.
 */
#include "fighter/match_rules.h"

#include "platform/core/numbers.h"

#include <algorithm>

namespace cagebreak {

std::string ClockText(int remaining) {
    if (remaining < 0) {
        remaining = 0;
    }
    int minutes = remaining / 60;
    int seconds = remaining % 60;
    return "0" + FormatInt(minutes) + ":" + (seconds >= 10 ? "" : "0") + FormatInt(seconds);
}

std::array<int, kNumberTeam> RankTeams(const std::array<float, kNumberTeam>& scores,
                                       std::array<int, kNumberTeam> previous) {
    float top = *std::max_element(scores.begin(), scores.end());
    float bottom = *std::min_element(scores.begin(), scores.end());
    std::array<int, kNumberTeam> rank = previous;
    for (int t = 0; t < kNumberTeam; ++t) {
        // The top test comes first, so a three-way tie ranks everyone 1. Scores of 5, 2 and 2 give
        // ranks 1, 3 and 3.
        if (scores[t] == top) {
            rank[t] = 1;
        } else if (scores[t] == bottom) {
            rank[t] = 3;
        }
    }
    return rank;
}

float PlayerScore(float damageGive, int kill, int deathCount, int rank) {
    if (rank < 1 || rank > 3) {
        rank = 3;
    }
    // Integer division: rank 3 earns 33. With 250 damage, 2 kills and 1 death that makes 25 + 53 -
    // 5 = 73.
    int bracket = 100 / rank + kill * 10;
    return damageGive / 10.0f + static_cast<float>(bracket) - static_cast<float>(deathCount * 5);
}

float PauseCompensation(float teamScore, float timeBefore, float pausedSeconds, float damp) {
    if (timeBefore <= 0) {
        return 0;
    }
    // For example, 30 points in 60 seconds, a 10-second pause and damp 0.8 give 4 points.
    return damp * teamScore / timeBefore * pausedSeconds;
}

} // namespace cagebreak
