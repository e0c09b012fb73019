// Hits, score and counters, going down, revival, the bars and robots' end.

#include "combat_fixture.h"
#include "fighter/score_amounts.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::CombatFixture;
using test::FighterOptions;

// Checks what a hit, a fall and a revival do to health, score, fighter records and bars. Each test
// builds a small combat world, runs a frame and then calls the health controller directly, so no
// projectile has to fly and the amounts are exact. Results are read from the fighters, from the
// team scores or from the calls that the fixture records in place of a match. Further frames are
// run only where an effect needs time, such as a draining bar or a delayed destruction.
TEST(Hits, ScoreAndCountersFollowTheRules) {
    struct Case {
        const char* name;
        float remaining;
        float damage;
        bool down;
    };
    // The exact case pins the boundary: 300 - 300 = 0 already counts as down. The overkill case,
    // 100 - 900, must end at 0 and not at -800.
    for (const Case& k :
         {Case{"partial", 1000, 300, false}, Case{"exact", 300, 300, true}, Case{"overkill", 100, 900, true}}) {
        CombatFixture f;
        auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
        auto b = f.Fighter("B", Vec3(20, 0, 0), FighterOptions{.team = 1});
        f.Frames(1);
        b.hc->currentHealth = k.remaining;
        b.hc->TakeDamage(f.Shot(a, k.damage));
        EXPECT_FLOAT_EQ(a.c->info->damageGive, k.damage) << k.name; // the full amount, also overkill
        EXPECT_EQ(b.c->death, k.down) << k.name;
        if (k.down) {
            EXPECT_EQ(b.hc->currentHealth, 0.0f) << k.name;
            // A fall pays 0.05 for the hit plus 2 for the down, 2.05 in all, and costs the other
            // team 1. The partial hit below pays the 0.05 alone.
            EXPECT_NEAR(f.Score(0), 2.05f, 1e-5) << k.name;
            EXPECT_NEAR(f.Score(1), -1.0f, 1e-5) << k.name;
            EXPECT_EQ(a.c->info->kill, 1) << k.name;
            EXPECT_EQ(b.c->info->deathCount, 1) << k.name;
            // A second hit in the same step finds the fighter down.
            b.hc->TakeDamage(f.Shot(a, 50));
            EXPECT_EQ(a.c->info->kill, 1) << k.name;
            EXPECT_FLOAT_EQ(a.c->info->damageGive, k.damage) << k.name;
        } else {
            EXPECT_FLOAT_EQ(b.hc->currentHealth, 700);
            EXPECT_NEAR(f.Score(0), 0.05f, 1e-6);
            EXPECT_EQ(f.Score(1), 0.0f);
        }
    }
}

TEST(Hits, ARobotsShotCostsTheDownedHerosTeamAPointAndEarnsNothing) {
    CombatFixture f;
    auto robot = f.Fighter("R", Vec3(0), FighterOptions{.robot = true});
    auto hero = f.Fighter("H", Vec3(20, 0, 0), FighterOptions{.team = 2});
    f.Frames(1);
    hero.hc->TakeDamage(f.Shot(robot, 5000));
    EXPECT_TRUE(hero.c->death);
    EXPECT_NEAR(f.Score(2), -1.0f, 1e-6);
    // Neither of the other two teams gains, so the downed team's loss is not matched by a reward
    // elsewhere.
    EXPECT_EQ(f.Score(0) + f.Score(1), 0.0f);
}

TEST(Hits, ADestroyedShootersRecordIsStillCredited) {
    CombatFixture f;
    auto robot = f.Fighter("R", Vec3(0), FighterOptions{.robot = true});
    auto hero = f.Fighter("H", Vec3(20, 0, 0), FighterOptions{.team = 1});
    f.Frames(1);
    // The shot is made while its shooter still exists, and the record is held by its own pointer
    // so that it can be read once the robot is gone.
    Damage& shot = f.Shot(robot, 2000);
    FighterRecordPtr record = robot.c->info;
    f.world.Destroy(robot.root());
    f.Frames(1);
    // Makes sure the shooter's handle is really empty, so the credit checked below can't have come
    // through it.
    ASSERT_FALSE(shot.character);
    hero.hc->TakeDamage(shot);
    EXPECT_TRUE(hero.c->death);
    EXPECT_EQ(record->kill, 1);
    EXPECT_FLOAT_EQ(record->damageGive, 2000);
}

TEST(Revival, HalvesRoundingDownAndIgnoresHitsWhileFlashing) {
    // Half of 1001 is 500.5 and must round down to 500, the same as half of 1000.
    for (int maxHealth : {1000, 1001}) {
        CombatFixture f;
        auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
        auto b = f.Fighter("B", Vec3(20, 0, 0), FighterOptions{.team = 1, .maxHealth = maxHealth});
        f.Frames(1);
        b.hc->TakeDamage(f.Shot(a, 5000));
        ASSERT_TRUE(b.c->death);
        b.hc->Relive();
        EXPECT_FALSE(b.c->death);
        EXPECT_TRUE(b.hc->isSuper);
        EXPECT_EQ(b.hc->currentHealth, 500.0f) << maxHealth;
        float score = f.Score(0);
        // The flash is still running after 8.0 s, when a hit must change neither health, score nor
        // the shooter's damage total. By 8.6 s it has ended, and the same hit takes 500 to 400.
        f.Run(8.0);
        b.hc->TakeDamage(f.Shot(a, 100));
        EXPECT_EQ(b.hc->currentHealth, 500.0f);
        EXPECT_EQ(f.Score(0), score);
        EXPECT_FLOAT_EQ(a.c->info->damageGive, 5000);
        f.Run(0.6);
        EXPECT_FALSE(b.hc->isSuper);
        EXPECT_EQ(b.hc->countReliveEF, 21);
        b.hc->TakeDamage(f.Shot(a, 100));
        EXPECT_EQ(b.hc->currentHealth, 400.0f);
    }
}

TEST(Bars, TrailingBarDrainsAndAHitStopsTheRisingBar) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
    auto b = f.Fighter("B", Vec3(20, 0, 0), FighterOptions{.team = 1});
    GameObject& ui = f.world.CreateObject("bars");
    Image& fill = f.world.CreateObject("fill", &ui).AddComponent<Image>();
    Image& down = f.world.CreateObject("down", &ui).AddComponent<Image>();
    Image& up = f.world.CreateObject("up", &ui).AddComponent<Image>();
    b.hc->fillHealth = Handle<Image>(&fill);
    b.hc->effectDownHealth = Handle<Image>(&down);
    b.hc->effectUpHealth = Handle<Image>(&up);
    // The bars are wired before StartRun so that it already finds them.
    b.hc->StartRun();
    f.Frames(1);
    b.hc->TakeDamage(f.Shot(a, 100));
    // 100 off a maximum of 1000 leaves 0.9. The front bar shows that at once, while the trailing
    // bar has only begun to move.
    EXPECT_FLOAT_EQ(fill.fillAmount(), 0.9f);
    EXPECT_FLOAT_EQ(down.fillAmount(), 0.995f); // the first step at once
    f.Frames(5);                                // then one step of 0.005 per physics step
    // Five more steps: 0.995 - 5 * 0.005 = 0.97. From there 14 steps reach 0.9, so the 30 frames
    // that follow also prove that the bar stops there.
    EXPECT_NEAR(down.fillAmount(), 0.97f, 1e-4);
    f.Frames(30);
    EXPECT_FLOAT_EQ(down.fillAmount(), 0.9f);

    // Using an item at 300: the bar rises from 0.3 toward 0.8...
    b.hc->currentHealth = 300;
    // Health was written directly, which leaves the bars behind, so both are set to 300 / 1000 by
    // hand.
    fill.SetFillAmount(0.3f);
    down.SetFillAmount(0.3f);
    b.hc->PickUpHealth(f.world.CreateObject("item"));
    b.hc->UsingHealthItem();
    // The item gives half of the maximum, 300 + 500 = 800, and the rising bar marks that goal at
    // once while the front bar climbs to it.
    EXPECT_FLOAT_EQ(up.fillAmount(), 0.8f);
    f.Frames(10);
    // About 0.01 per step brings 0.3 to 0.4 in ten frames. The tolerance leaves room for one step
    // more or less.
    EXPECT_NEAR(fill.fillAmount(), 0.4f, 0.011f);
    // ...until a hit lands: at the next step the bars show the health there is.
    b.hc->TakeDamage(f.Shot(a, 100));
    f.Frames(1);
    // 800 - 100 = 700. The climb toward 0.8 is dropped, and the 20 further frames show that it
    // does not resume.
    EXPECT_FLOAT_EQ(fill.fillAmount(), 0.7f);
    EXPECT_FLOAT_EQ(down.fillAmount(), 0.7f);
    EXPECT_FLOAT_EQ(up.fillAmount(), 0.0f);
    f.Frames(20);
    EXPECT_FLOAT_EQ(fill.fillAmount(), 0.7f);
}

TEST(GoingDown, EndsTheRollTheFlameAndThePendingShot) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
    auto b = f.Fighter("B", Vec3(20, 0, 0), FighterOptions{.team = 1, .flame = true});
    f.Frames(1);
    // The facing is noted before the roll, and the body is then turned by 90 degrees in mid-roll.
    // Going down has to bring back the facing from before the roll, not keep the turned one.
    Quat facing = b.root().transform().rotation();
    b.mv->Roll_2();
    b.root().transform().SetRotation(EulerToQuat(Vec3(0, 90, 0)));
    b.cc->ThrowFire();
    // Both flags are set by hand to stand for a shot that is ordered but not yet fired.
    b.mv->shoting = true;
    b.mv->trigerShoot = true;
    // Without a burning flame here, the check that going down puts it out would prove nothing.
    ASSERT_TRUE(b.cc->flame->activeSelf());
    b.hc->TakeDamage(f.Shot(a, 5000));
    EXPECT_FALSE(b.mv->rolling);
    EXPECT_LT(Angle(b.root().transform().rotation(), facing), 0.01f);
    EXPECT_FALSE(b.cc->flame->activeSelf());
    EXPECT_FALSE(b.mv->shoting);
    EXPECT_FALSE(b.mv->trigerShoot);
    EXPECT_FALSE(b.sphere->enabled());
    // Roll and shot requests while down do nothing; a late firing frame fires nothing
    // and leaves the targeting sphere off.
    b.mv->Roll();
    b.mv->Shoot();
    EXPECT_FALSE(b.mv->rolling);
    EXPECT_FALSE(b.mv->shoting);
    b.cc->ThrowFire();
    b.cc->Shoot();
    EXPECT_FALSE(b.cc->flame->activeSelf());
    EXPECT_FALSE(b.sphere->enabled());
}

TEST(MatchCalls, EachEventTellsTheMatchItsNamedAmountsInOrder) {
    struct Case {
        const char* name;
        bool robot;
        std::vector<std::pair<int, float>> scored;
    };
    // The vectors are compared whole, so order, team and number of calls all count. A hero's fall
    // adds a loss for its own team, while a robot's adds none.
    for (const Case& k : {Case{"a hero down", false, {{0, kScoreHit}, {0, kScoreDown}, {1, kScoreDowned}}},
                          Case{"a robot down", true, {{0, kScoreHit}, {0, kScoreRobot}}}}) {
        CombatFixture f;
        auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
        auto b = f.Fighter("B", Vec3(20, 0, 0), FighterOptions{.team = 1, .robot = k.robot});
        f.Frames(1);
        b.hc->TakeDamage(f.Shot(a, 5000));
        EXPECT_EQ(f.calls.scored, k.scored) << k.name;
        EXPECT_EQ(f.calls.robotsDown.size(), k.robot ? 1u : 0u) << k.name;
    }
}

TEST(MatchCalls, ARevivedCallerEndsItsTeamsRescueOnce) {
    for (bool called : {false, true}) {
        CombatFixture f;
        auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 2});
        f.Frames(1);
        a.c->called = called;
        // Setting the flag directly skips the damage path, so Relive alone can be the source of
        // the recorded call.
        a.c->death = true;
        a.hc->Relive();
        EXPECT_EQ(f.calls.rescuesEnded, called ? std::vector<int>{2} : std::vector<int>{}) << called;
    }
}

TEST(Robots, DeathScoresOnceSpawnsOneReplacementAndIsDestroyed) {
    CombatFixture f;
    auto hero = f.Fighter("H", Vec3(0), FighterOptions{.team = 1});
    auto robot = f.Fighter("R", Vec3(20, 0, 0), FighterOptions{.robot = true});
    // The downcast holds only because this fighter was made with the robot option. A hero's health
    // controller must not be cast this way.
    auto* bot = static_cast<BotHealth*>(robot.hc);
    bot->xac = Template{"Wreck", true, [](GameObject& o) { o.SetTag("Wreck"); }};
    f.Frames(1);
    auto robots = [&] {
        int n = 0;
        for (Character* c : f.world.FindObjectsOfType<Character>()) {
            n += c->info->team == kRobotTeam ? 1 : 0;
        }
        return n;
    };
    int before = robots();
    robot.hc->TakeDamage(f.Shot(hero, 5000));
    robot.hc->TakeDamage(f.Shot(hero, 5000));
    // 0.05 for the hit plus 1 for the robot. Had the second hit counted too, the score would be
    // higher.
    EXPECT_NEAR(f.Score(1), 1.05f, 1e-5); // the second hit finds it down
    // One replacement asked of the match, where the robot fell.
    ASSERT_EQ(f.calls.robotsDown.size(), 1u);
    EXPECT_EQ(f.calls.robotsDown[0], Vec3(20, 0, 0));
    // Robots bring score but do not count as kills in the hero's record.
    EXPECT_EQ(hero.c->info->kill, 0);
    EXPECT_NE(f.world.FindWithTag("Wreck"), nullptr);
    f.Run(0.2);
    // The fixture only records the request for a replacement, so the count drops by one instead of
    // staying level.
    EXPECT_EQ(robots(), before - 1); // the downed one is gone
    EXPECT_EQ(f.calls.robotsDown.size(), 1u);
    f.Run(5.0);
    // The wreck is temporary as well: it was there right after the hit and has been cleared within
    // 5.2 s.
    EXPECT_EQ(f.world.FindWithTag("Wreck"), nullptr);
}

} // namespace
} // namespace cagebreak
