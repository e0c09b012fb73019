// The end-of-match coin reward: the bounds, the count-up on the panel, an interstitial
// before it, and taking the coins.

#include "arena_fixture.h"
#include "match/coin_end_game.h"
#include "platform/core/numbers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::ArenaFixture;
using ::testing::ElementsAreArray;

struct CoinArena : ArenaFixture {
    CoinEndGame* coins = nullptr;

    CoinArena() : ArenaFixture(5) {
        GameObject& panel = world.CreateObject("CoinPanel");
        panel.SetActive(false);
        GameObject& o = world.CreateObject("CoinEndGame");
        coins = &o.AddComponent<CoinEndGame>();
        coins->txtCoin = Handle<Text>(&world.CreateObject("Coins", &panel).AddComponent<Text>("0"));
        coins->coinPanel = Handle<GameObject>(&panel);
        coins->goHomeButton = hud->goHomeButton;
        arena->coinEndGame = Handle<CoinEndGame>(coins);
    }

    // Plays the match to its end with the player's team last (rank 3: 33 points) and the
    // player's own figures, then opens the results.
    void EndMatch(float damage, int kills, int downs) {
        arena->StartGame();
        Run(0.1);
        Character* player = arena->playerCharacter.get();
        player->info->damageGive = damage;
        player->info->kill = kills;
        player->info->deathCount = downs;
        for (int t = 0; t < 3; ++t) {
            arena->AddScore(t, t == arena->playerTeam ? 1.0f : 10.0f + static_cast<float>(t));
        }
        Run(6.0);
        ASSERT_TRUE(arena->endGame);
        arena->_SetPanelEndGame();
    }

    std::string Shown() const { return GUIController::GetText(coins->txtCoin); }

    // Every number the panel shows, in order, until the count ends (or 5 s pass).
    std::vector<int> Count() {
        std::vector<int> seen;
        for (int i = 0; i < 64 * 5; ++i) {
            world.Frame(1.0 / 64);
            int now = ParseInt(Shown()).value_or(-1);
            if (seen.empty() ? now != 0 : now != seen.back()) {
                seen.push_back(now);
            }
            if (!coins->counting() && coins->coinPanel->activeSelf()) {
                break;
            }
        }
        return seen;
    }
};

TEST(CoinReward, RaisedToTenOrCutToTheMatchMaximum) {
    struct Case {
        float score;
        int paid;
    };
    for (Case c : {Case{4.6f, 10}, Case{-40, 10}, Case{10, 10}, Case{57.9f, 57}, Case{200, 200}, Case{200.5f, 200},
                   Case{1e9f, 200}}) {
        EXPECT_EQ(TruncToInt(CoinReward(c.score, 200)), c.paid) << c.score;
    }
}

TEST(CoinEndGame, TheCountClimbsInTenthsAndEndsOnTheReward) {
    struct Case {
        float damage;
        int downs;
        std::vector<int> shown;
    };
    // 33 for the last place, a tenth of the damage, minus 5 a down.
    const Case cases[] = {
        {249, 0, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 57}}, // 57.9 pays 57
        {670, 0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {0, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {16, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, // 4.6 pays 10
    };
    for (const Case& c : cases) {
        CoinArena f;
        f.EndMatch(c.damage, 0, c.downs);
        EXPECT_FALSE(f.coins->coinPanel->activeSelf()) << "not before a second";
        f.Run(0.9);
        EXPECT_FALSE(f.coins->coinPanel->activeSelf());
        EXPECT_THAT(f.Count(), ElementsAreArray(c.shown)) << c.damage;
        EXPECT_TRUE(f.coins->coinPanel->activeSelf());
        EXPECT_FALSE(f.hud->goHomeButton->activeSelf()) << "home only once the coins are taken";
    }
}

TEST(CoinEndGame, TakingTheCoinsShowsHomeAndCreditsOutsideTheTestArena) {
    for (bool testArena : {true, false}) {
        CoinArena f;
        f.gm->testArena = testArena;
        f.gm->user.coin = 40;
        f.gm->maxCoinPerMatch = 150;
        f.EndMatch(0, 30, 0); // 333 points: cut to 150
        f.Run(1.1);
        f.Count();
        EXPECT_EQ(f.Shown(), "150");
        EXPECT_EQ(f.gm->user.coin, 40) << "nothing before the button";
        f.coins->_GetCoin();
        EXPECT_FALSE(f.coins->coinPanel->activeSelf());
        EXPECT_TRUE(f.hud->goHomeButton->activeSelf());
        EXPECT_EQ(f.gm->user.coin, testArena ? 40 : 190) << testArena;
    }
}

// A count shown again while it runs (an interstitial closing after the scheduled call)
// carries on from where it is and still ends, also within the last tenth.
TEST(CoinEndGame, ShownAgainMidCountItStillEndsOnTheReward) {
    for (double after : {0.45, 1.05}) { // at 25; at 55, with less than a tenth to go
        CoinArena f;
        f.EndMatch(249, 0, 0);
        f.Run(1.0 + after);
        ASSERT_TRUE(f.coins->counting());
        std::string before = f.Shown();
        f.coins->ShowCoin();
        f.Count();
        EXPECT_FALSE(f.coins->counting()) << after;
        EXPECT_EQ(f.Shown(), "57") << after << " resumed from " << before;
    }
}

// The panel can be asked to open by its own scheduled call and by the first ad network's
// interstitial closing or failing (within the second after the results, or later); the
// coins are paid once, by the first tap, and once taken the panel never opens again.
TEST(CoinEndGame, TheCoinsArePaidOnceWhateverTheOrderOfTheCallsAndTaps) {
    enum Step { Ad, Scheduled, Get };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"an ad fails within the second, the player taps, then the scheduled call", {Ad, Get, Scheduled}},
        {"the scheduled call, the tap, then an ad closes", {Scheduled, Get, Ad}},
        {"an ad, the scheduled call, then the tap", {Ad, Scheduled, Get}},
        {"two taps", {Scheduled, Get, Get}},
        {"a tap before the panel opened", {Get, Scheduled, Ad}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoinArena f;
        f.gm->user.coin = 40;
        f.EndMatch(670, 0, 0); // pays 100
        f.Run(0.5);
        for (Step step : c.steps) {
            switch (step) {
            case Ad:
                f.coins->ShowCoin(); // what the ad layer calls
                break;
            case Scheduled:
                f.Run(0.6); // past the second after the results
                break;
            case Get:
                f.coins->_GetCoin(); // the panel's button
                break;
            }
            f.Run(0.05);
        }
        f.Run(3.0);
        EXPECT_EQ(f.gm->user.coin, 140) << "paid once";
        EXPECT_TRUE(f.coins->coinsTaken());
        EXPECT_FALSE(f.coins->coinPanel->activeSelf()) << "never reopened";
        EXPECT_TRUE(f.hud->goHomeButton->activeSelf());
        f.coins->ShowCoin(); // an interstitial closing long after
        f.coins->_GetCoin();
        f.Run(0.5);
        EXPECT_FALSE(f.coins->coinPanel->activeSelf());
        EXPECT_EQ(f.gm->user.coin, 140);
    }
}

TEST(CoinEndGame, ADueAdPlaysFirstAndThePanelOpensASecondAfterItEnds) {
    CoinArena f;
    f.gm->showAds = "1";
    f.gm->matchsPerAds = 3;
    f.gm->user.matchs = 6;
    f.gm->user.remove_ads = "0";
    int ads = 0;
    f.coins->playInterAd = [&] {
        ++ads;
        f.world.SetTimeScale(0); // the ad holds game time until it ends
    };
    f.EndMatch(670, 0, 0);
    EXPECT_EQ(ads, 1);
    f.Run(3.0);
    EXPECT_FALSE(f.coins->coinPanel->activeSelf()) << "not during the ad";
    f.world.SetTimeScale(1); // the ad has finished
    f.Run(0.9);
    EXPECT_FALSE(f.coins->coinPanel->activeSelf());
    f.Run(0.2);
    EXPECT_TRUE(f.coins->coinPanel->activeSelf());

    CoinArena none; // no ad due: the hook is never asked
    none.gm->showAds = "1";
    none.gm->matchsPerAds = 3;
    none.gm->user.matchs = 7;
    none.coins->playInterAd = [&] { ++ads; };
    none.EndMatch(670, 0, 0);
    EXPECT_EQ(ads, 1);
}

} // namespace
} // namespace cagebreak
