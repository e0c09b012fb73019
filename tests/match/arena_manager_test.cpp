// The match director: opening, team placement, the clock, scores, results, pauses.

#include "arena_fixture.h"
#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace cagebreak {
namespace {

using test::ArenaFixture;

// The fixture's argument is the match length, which has to reach timeOfMatch unchanged. The bots
// for the 3 teams of 4 slots already exist before StartGame, but switched off, so nothing plays
// until the match begins. The ASSERT stops the test before a missing bot would be dereferenced.
TEST(ArenaOpening, BotControllersPerSlotInactiveAndTheTuningMatchLength) {
    ArenaFixture f(90);
    EXPECT_EQ(ArenaManager::Instance(), f.arena);
    EXPECT_EQ(f.arena->timeOfMatch, 90);
    for (int t = 0; t < 3; ++t) {
        for (int m = 0; m < 4; ++m) {
            AIController* ai = f.arena->AITeams[t][m].get();
            ASSERT_NE(ai, nullptr);
            EXPECT_FALSE(ai->gameObject().activeSelf());
        }
    }
    EXPECT_EQ(f.world.time().targetFrameRate, 60);
}

TEST(StartGame, PlacesTeamsAtDistinctGroupsAndThePlayerOnItsFirstPoint) {
    // Teams, groups and temperament may come out differently for another seed, so the checks are
    // written against playerTeam and ranges and must hold for all five draws.
    for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        ArenaFixture f(150, seed);
        f.arena->StartGame();
        f.arena->StartGame(); // a double click must not place a second hero
        auto fighters = f.world.FindObjectsOfType<Character>();
        // 3 teams of 4. If the second StartGame placed its own hero, the count would be 13 or
        // more.
        EXPECT_EQ(fighters.size(), 12u) << seed;
        Character* player = f.arena->playerCharacter.get();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->info->team, f.arena->playerTeam);
        EXPECT_EQ(player->info->characterName, "Tester");
        EXPECT_EQ(player->characterStat->maxHealth, 1200); // hero 0 at level 2
        EXPECT_FLOAT_EQ(player->characterMovement->waitNextShoot, 0.5f);
        // The player takes slot 0 of its team in place of that slot's bot, leaving 11 bots. Code
        // that walks AITeams after the start has to expect this empty handle.
        EXPECT_FALSE(f.arena->AITeams[f.arena->playerTeam][0]);
        EXPECT_EQ(f.hud->character.get(), player);
        EXPECT_TRUE(f.hud->enabled());
        // Each team stands on one group; the three groups differ.
        std::set<float> groupX;
        for (Character* c : fighters) {
            Vec3 p = c->transform().position();
            // Members stand 1.5 apart along x in slot order, so taking mem * 1.5 away leads back
            // to the group's first point: slot 2 at x = 13 gives 10. Rounding absorbs float error,
            // so that four team mates fall into one set entry.
            float groupOrigin = p.x - c->info->mem * 1.5f;
            groupX.insert(std::round(groupOrigin));
            if (c == player) {
                EXPECT_EQ(c->info->mem, 0);
            }
        }
        // Fewer than 3 would mean two teams share a group, more would mean a team is scattered or
        // its spacing has changed.
        EXPECT_EQ(groupX.size(), 3u) << seed;
        // Bots got their temperament within range and are awake.
        for (int t = 0; t < 3; ++t) {
            for (int m = 0; m < 4; ++m) {
                // Skips the slot the player took over.
                if (AIController* ai = f.arena->AITeams[t][m].get()) {
                    EXPECT_GE(ai->botStat, 1);
                    EXPECT_LE(ai->botStat, 5);
                    EXPECT_GE(ai->maulieu, -5);
                    EXPECT_LE(ai->maulieu, 49);
                    // The counterpart of the opening test, where the same bots were still
                    // inactive.
                    EXPECT_TRUE(ai->gameObject().activeInHierarchy());
                }
            }
        }
    }
}

TEST(StartGame, BotsNameAndLevelThemselvesOnTheirFirstFrameAndRobotsArriveLater) {
    ArenaFixture f;
    f.arena->StartGame();
    // StartGame alone does not name the bots; they do that themselves once frames run.
    f.Run(0.1);
    std::set<std::string> names;
    for (Character* c : f.world.FindObjectsOfType<Character>()) {
        EXPECT_FALSE(c->info->characterName.empty());
        names.insert(c->info->characterName);
    }
    EXPECT_EQ(names.size(), 12u); // never the same name twice
    // A bot takes its name out of the shared pool, which is what keeps names distinct. The 11 bots
    // take 11 of 117 and leave 106; the player's own name does not come from the pool.
    EXPECT_EQ(f.gm->names.size(), 117u - 11u);
    f.Run(3.0);
    int robots = 0;
    for (Character* c : f.world.FindObjectsOfType<Character>()) {
        // Robots are Characters too and are told apart only by their team, so a plain count of
        // fighters would now include them.
        robots += c->info->team == kRobotTeam ? 1 : 0;
    }
    EXPECT_EQ(robots, 2);
}

// A template without the parts the director needs is a programming error: it fails the
// test here (a player's game would log it and go on without that fighter).
TEST(StartGame, IncompleteTemplatesBreakTheRules) {
    ArenaFixture f;
    f.arena->robots = {Template{"Hollow", true, [](GameObject&) {}}};
    EXPECT_THROW(f.arena->SpawnRobot(), std::logic_error);
    // A fresh fixture, so that the spawn which failed halfway above cannot influence this start.
    ArenaFixture g;
    g.arena->HeroList = {Template{"Hollow", true, [](GameObject&) {}}};
    EXPECT_THROW(g.arena->StartGame(), std::logic_error);
}

TEST(Clock, TicksEverySecondAndEndsTheMatchFrozen) {
    ArenaFixture f(12);
    f.arena->StartGame();
    // The extra 0.02 s puts the checks just behind a tick instead of on it. As the first tick
    // still shows 00:12, the 12 second match reaches 00:00 on its 13th tick, at about 13 s.
    f.Run(1.02);
    EXPECT_EQ(f.Clock(), "00:12"); // the first tick after the start still shows the full time
    f.Run(1.0);
    EXPECT_EQ(f.Clock(), "00:11");
    f.Run(10.0);
    EXPECT_EQ(f.Clock(), "00:01");
    // The final sound is already flagged with a second left, while the match is still running.
    EXPECT_TRUE(f.arena->playEndgameAudio);
    EXPECT_FALSE(f.arena->endGame);
    f.Run(1.0);
    EXPECT_EQ(f.Clock(), "00:00");
    EXPECT_TRUE(f.arena->endGame);
    EXPECT_EQ(f.world.time().timeScale, 0);
    EXPECT_TRUE(f.hud->beginEndGame->activeSelf());
}

TEST(Clock, ALongPauseEndsTheMatchAtTheNextTickWithoutTheFinalSound) {
    ArenaFixture f(60);
    f.arena->StartGame();
    f.Run(2.0);
    // The clock counts time spent paused, so 600 s uses up the rest of a 60 s match. The display
    // must stop at 00:00 rather than go negative, and since the last seconds are jumped over, the
    // final sound is not flagged.
    f.world.SimulatePause(600);
    f.Run(1.0);
    EXPECT_EQ(f.Clock(), "00:00");
    EXPECT_TRUE(f.arena->endGame);
    EXPECT_FALSE(f.arena->playEndgameAudio);
}

TEST(Scores, OnlyTheThreeTeamsScoreAndTextsTruncate) {
    ArenaFixture f;
    f.arena->AddScore(5, 1);
    f.arena->AddScore(-1, 1);
    EXPECT_EQ(f.arena->scores, (std::array<float, 4>{0, 0, 0, 0}));
    f.arena->AddScore(1, 2.0f);
    // The score is now 2.95, which rounding would show as 3. After the next call it is -1.05,
    // which rounding down would show as -2.
    f.arena->AddScore(1, 0.95f);
    EXPECT_EQ(GUIController::GetText(f.hud->txtScoreInMatch[1]), "2");
    f.arena->AddScore(1, -4.0f);
    EXPECT_EQ(GUIController::GetText(f.hud->txtScoreInMatch[1]), "-1"); // truncated toward zero
}

TEST(Results, RankFillTheTableAndRunOnce) {
    ArenaFixture f(5);
    f.arena->StartGame();
    f.Run(0.1);
    Character* player = f.arena->playerCharacter.get();
    player->info->kill = 3;
    player->info->damageGive = 840.5f;
    player->info->deathCount = 1;
    int pt = f.arena->playerTeam;
    std::array<float, 3> s{3, 3, 3};
    s[static_cast<size_t>(pt)] = 10.4f;
    // A tie at the top: the player's team and the next one both have 10.4, the third has 3.
    s[static_cast<size_t>((pt + 1) % 3)] = 10.4f;
    for (int t = 0; t < 3; ++t) {
        f.arena->AddScore(t, s[static_cast<size_t>(t)]);
    }
    // Being ignored must also not use up the single run, or the later call would show nothing.
    f.arena->_SetPanelEndGame(); // ignored before the clock ran out
    EXPECT_FALSE(f.arena->resultsShown());
    // A 5 second clock reaches zero on its sixth tick, so this runs just past 6 s.
    f.Run(6.0);
    ASSERT_TRUE(f.arena->endGame);
    int shown = 0;
    f.arena->onResultsShown = [&] { ++shown; };
    f.arena->_SetPanelEndGame();
    f.arena->_SetPanelEndGame();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(GUIController::GetText(f.hud->txtRank[pt]), "#1");
    EXPECT_EQ(GUIController::GetText(f.hud->txtRank[(pt + 1) % 3]), "#1");
    // Tied teams share the better rank and the one after them is skipped: 1, 1, 3.
    EXPECT_EQ(GUIController::GetText(f.hud->txtRank[(pt + 2) % 3]), "#3");
    EXPECT_EQ(GUIController::GetText(f.hud->txtScore[pt]), "10");
    // The player's row is slot 0 of its team. Its cells are name, kills, damage and deaths, with
    // 840.5 damage cut to 840.
    auto& row = f.hud->txtResul[pt][0];
    EXPECT_EQ(GUIController::GetText(row[0]), "Tester");
    EXPECT_EQ(GUIController::GetText(row[1]), "3");
    EXPECT_EQ(GUIController::GetText(row[2]), "840");
    EXPECT_EQ(GUIController::GetText(row[3]), "1");
    EXPECT_EQ(row[0]->gameObject().parent()->GetComponent<Image>()->color, f.arena->bgrResulePlayer);
    EXPECT_FALSE(GUIController::GetText(f.hud->txtResul[(pt + 1) % 3][2][0]).empty());
    // 100 for first place, 3 kills at 10, a tenth of 840.5 damage and minus 5 for one death: 100 +
    // 30 + 84.05 - 5 = 209.05.
    EXPECT_NEAR(f.arena->PlayerScore(), 209.05f, 1e-3);
    EXPECT_TRUE(f.world.FindObjectsOfType<Character>().empty()); // every fighter switched off
    EXPECT_TRUE(f.hud->endGamePanel->activeSelf());
    EXPECT_FALSE(f.hud->beginEndGame->activeSelf());
    // Time stood still since the clock ran out; showing the results sets it going again.
    EXPECT_EQ(f.world.time().timeScale, 1);
}

TEST(PauseCompensation, LongPausesPayTheAverageRateShortOnesNothing) {
    ArenaFixture f(600);
    f.arena->StartGame();
    f.Run(40.0);
    f.arena->scores = {20, 10, 0, 0};
    f.world.SimulatePause(60); // 40 s in: each team earns 0.75 to 1 times its own rate
    // 20 points in 40 s is 0.5 a second, so 60 s away is worth 30 at the full rate and 22.5 at
    // 0.75. Team 1 has half that rate and earns half as much. The 1% margin allows for the played
    // time not being exactly 40 s.
    EXPECT_GE(f.arena->scores[0], 20 + 22.5f * 0.99f);
    EXPECT_LE(f.arena->scores[0], 20 + 30.0f * 1.01f);
    EXPECT_GE(f.arena->scores[1], 10 + 11.25f * 0.99f);
    EXPECT_LE(f.arena->scores[1], 10 + 15.0f * 1.01f);
    EXPECT_EQ(f.arena->scores[2], 0);
    EXPECT_FALSE(f.arena->paused);
    float before = f.arena->scores[0];
    f.world.SimulatePause(5); // 5 s or less: nothing, and the pause stays recorded
    EXPECT_EQ(f.arena->scores[0], before);
    EXPECT_TRUE(f.arena->paused);
}

TEST(PauseCompensation, APauseBeforeAnyMatchTimeAddsNothing) {
    ArenaFixture f(600);
    f.arena->StartGame();
    f.arena->scores = {5, 5, 5, 0};
    // An average rate needs time played to divide by. With none, the scores must stay at exactly 5
    // instead of becoming infinite or NaN.
    f.world.SimulatePause(30); // timeBefore is 0 here
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(f.arena->scores[t], 5) << t;
    }
}

TEST(ArenaSingleton, ASecondManagerDestroysTheFirstOnesObject) {
    ArenaFixture f;
    // A handle goes empty when its object is destroyed, so it can still be tested after the second
    // manager arrives. The plain pointer f.arena cannot and must not be used from then on.
    Handle<GameObject> first(&f.arena->gameObject());
    Template second{"ArenaManager2", true, [](GameObject& root) {
                        root.AddComponent<ArenaManager>().AIPrefap =
                            Template{"Brain", false, [](GameObject& b) { b.AddComponent<AIController>(); }};
                    }};
    GameObject& o = f.world.Instantiate(second, Vec3(0), IdentityQuat());
    EXPECT_FALSE(first);
    EXPECT_EQ(ArenaManager::Instance(), o.GetComponent<ArenaManager>());
}

} // namespace
} // namespace cagebreak
