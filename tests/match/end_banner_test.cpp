// The end-of-match banner names the player's team's place, ranked from the scores at
// time-up as the result table ranks them.

#include "match/arena_fixture.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::ArenaFixture;

TEST(EndBanner, NamesThePlayersPlaceAsTheResultsRankIt) {
    struct Case {
        const char* name;
        float mine, next, last; // the player's team, then the other two
        const char* place;
        const char* rank;
    };
    for (const Case& k : {
             Case{"on top", 10, 5, 1, "1ST PLACE", "#1"},
             Case{"in the middle", 5, 10, 1, "2ND PLACE", "#2"},
             Case{"at the bottom", 1, 10, 5, "3RD PLACE", "#3"},
             Case{"tied on top", 10, 10, 1, "1ST PLACE", "#1"},
             Case{"tied at the bottom", 1, 10, 1, "3RD PLACE", "#3"},
             Case{"all level", 3, 3, 3, "1ST PLACE", "#1"},
             // Both read "10" on the scoreboard; the ranking goes by the real scores.
             Case{"a fraction behind", 10.0f, 10.4f, 2, "2ND PLACE", "#2"},
         }) {
        ArenaFixture f(3);
        Text& place = f.world.CreateObject("Place", f.hud->beginEndGame.get()).AddComponent<Text>();
        f.hud->txtPlace = Handle<Text>(&place);
        f.arena->StartGame();
        f.Run(0.5);
        int pt = f.arena->playerTeam;
        f.arena->scores[static_cast<size_t>(pt)] = k.mine;
        f.arena->scores[static_cast<size_t>((pt + 1) % 3)] = k.next;
        f.arena->scores[static_cast<size_t>((pt + 2) % 3)] = k.last;
        f.Run(4.0);
        ASSERT_TRUE(f.arena->endGame) << k.name;
        EXPECT_EQ(place.text, k.place) << k.name;
        f.arena->_SetPanelEndGame();
        EXPECT_EQ(GUIController::GetText(f.hud->txtRank[pt]), k.rank) << k.name;
    }
}

} // namespace
} // namespace cagebreak

namespace cagebreak {
namespace {

// A player caged when time runs out: the banner stands alone, the cage's timer goes.
TEST(EndBanner, HidesTheCageTimerOfAPlayerCagedAtTimeUp) {
    test::ArenaFixture f(3);
    GameObject& timer = f.world.CreateObject("CageTimer", f.hud->beginEndGame.get()->parent());
    Text& seconds = f.world.CreateObject("Seconds", &timer).AddComponent<Text>();
    f.hud->txtTimeCage = Handle<Text>(&seconds);
    f.arena->StartGame();
    f.Run(0.5);
    timer.SetActive(true); // as a cage shows it
    f.Run(4.0);
    ASSERT_TRUE(f.arena->endGame);
    EXPECT_TRUE(f.hud->beginEndGame->activeSelf());
    EXPECT_FALSE(timer.activeSelf());
}

} // namespace
} // namespace cagebreak
