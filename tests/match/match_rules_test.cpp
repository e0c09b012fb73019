// Clock text, ranking, the player's score and the pause compensation.

#include "fighter/match_rules.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// The minutes get one literal zero in front, whatever their width, so 600 s is 10 minutes and
// reads "010:00". Negative time reads as zero.
TEST(ClockText, MinutesWithOneLeadingZeroAndPaddedSeconds) {
    struct Case {
        int remaining;
        const char* text;
    };
    const Case cases[] = {{75, "01:15"}, {5, "00:05"},  {600, "010:00"}, {90, "01:30"},
                          {89, "01:29"}, {60, "01:00"}, {0, "00:00"},    {-12, "00:00"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ClockText(c.remaining), c.text) << c.remaining;
    }
}

// The top score is matched before the bottom one, so three equal scores all rank 1. For {5, 1, 1}
// both lower teams equal the bottom and take 3, leaving rank 2 unused.
TEST(RankTeams, TopIsFirstBottomIsThirdTiesShare) {
    struct Case {
        std::array<float, 3> scores;
        std::array<int, 3> ranks;
    };
    const Case cases[] = {
        {{10.4f, 10.4f, 3}, {1, 1, 3}}, {{0, 0, 0}, {1, 1, 1}},      {{5, 1, 1}, {1, 3, 3}},
        {{2, 9, 4}, {3, 1, 2}},         {{-1, 0.05f, 7}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RankTeams(c.scores), c.ranks) << c.scores[0] << " " << c.scores[1] << " " << c.scores[2];
    }
}

// The expected values fit a tenth of the first argument, plus 10 per unit of the second, minus 5
// per unit of the third, plus 100 / rank in whole numbers: 84.05 + 30 - 5 + 100 = 209.05.
TEST(PlayerScore, FollowsTheFormula) {
    EXPECT_NEAR(PlayerScore(840.5f, 3, 1, 1), 209.05f, 1e-3);
    EXPECT_NEAR(PlayerScore(0, 0, 2, 3), 23.0f, 1e-6);
    EXPECT_NEAR(PlayerScore(0, 0, 0, 2), 50.0f, 1e-6);
    EXPECT_NEAR(PlayerScore(0, 0, 0, 0), 33.0f, 1e-6); // an impossible rank never divides by zero
}

TEST(PauseCompensation, AverageRateTimesPauseDampedAndSafeAtTheStart) {
    // 40 s in, scores 20/10/0, 60 s away: team 0 gets 22.5..30, team 1 11.25..15, team 2 nothing.
    EXPECT_NEAR(PauseCompensation(20, 40, 60, 0.75f), 22.5f, 1e-4);
    EXPECT_NEAR(PauseCompensation(20, 40, 60, 1.0f), 30.0f, 1e-4);
    EXPECT_NEAR(PauseCompensation(10, 40, 60, 0.75f), 11.25f, 1e-4);
    EXPECT_EQ(PauseCompensation(0, 40, 60, 1.0f), 0.0f);
    // With no time elapsed there is no average rate, so zero or negative time gives exactly 0
    // instead of a division.
    EXPECT_EQ(PauseCompensation(20, 0, 60, 1.0f), 0.0f);
    EXPECT_EQ(PauseCompensation(20, -3, 60, 1.0f), 0.0f);
}

} // namespace
} // namespace cagebreak
