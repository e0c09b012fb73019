// The capture cage: placement, closing, the drain and its pause catch-up, team-mates'
// fire, opening and revival.

#include "combat_fixture.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::AddCage;
using test::CageParts;
using test::CombatFixture;
using test::FighterOptions;
using test::FighterParts;

// The enemy and the mate stand more than 40 units from the hero, well outside the targeting radius
// of 6, so damage reaches him only when a test deals it. The members are built in declaration
// order, after the base has set up the world they are created in.
struct CageFixture : CombatFixture {
    FighterParts enemy = Fighter("E", Vec3(30, 0, 30), FighterOptions{.team = 1});
    FighterParts mate = Fighter("M", Vec3(-30, 0, 30), FighterOptions{.team = 0});
    FighterParts hero = Fighter("H", Vec3(0), FighterOptions{.team = 0});
    CageParts cage;
    Handle<Text> timer;

    explicit CageFixture(float timeCage = 15) {
        // The cage hangs under the hero's root, so the hero must exist first. The frame that
        // follows runs the new components once before a test acts on them.
        cage = AddCage(world, hero, timeCage, 1000);
        Frames(1);
    }
    // One hit of 5000 against a maximum health of 1000 is enough to down him.
    void Down() { hero.hc->TakeDamage(Shot(enemy, 5000)); }
    // Seconds until the cage closes (it has been placed).
    double UntilCaged(double limit = 10) {
        // Returns zero if the cage is already closed. If it never closes, the result is about the
        // limit, which callers catch with an upper bound.
        double t = 0;
        while (!cage.cage->gameObject().activeSelf() && t < limit) {
            world.Frame(1.0 / 50);
            t += 0.02;
        }
        return t;
    }
    // Call this before the hero goes down, so that the timer is wired by the time the cage closes.
    // The text sits under an initially hidden panel, and visibility is read from that panel rather
    // than from the text.
    void MakePlayer() {
        GameObject& panel = world.CreateObject("cagePanel");
        panel.SetActive(false);
        timer = Handle<Text>(&world.CreateObject("cageTime", &panel).AddComponent<Text>());
        hud->txtTimeCage = timer;
        hero.c->gUIController = Handle<GUIController>(hud);
    }
    bool TimerShown() const { return timer->gameObject().parent()->activeSelf(); }
};

TEST(Cage, ClosesTwoSecondsAfterGoingDownAndOpensAfterItsTime) {
    CageFixture f(3);
    // The raised, turned pose makes the reset visible: closing must bring the height to zero and
    // the rotation back to identity.
    f.hero.root().transform().SetPosition(Vec3(0, 0.3f, 0));
    f.hero.root().transform().SetRotation(EulerToQuat(Vec3(0, 70, 0)));
    f.Down();
    f.Run(1.9);
    EXPECT_FALSE(f.cage.check->gameObject().activeSelf());
    double t = f.UntilCaged();
    EXPECT_LT(t, 0.3);
    EXPECT_TRUE(f.hero.c->death);
    EXPECT_FALSE(f.cage.check->gameObject().activeSelf());
    EXPECT_EQ(f.hero.root().transform().position().y, 0.0f);
    EXPECT_LT(Angle(f.hero.root().transform().rotation(), IdentityQuat()), 0.01f);
    EXPECT_EQ(f.hero.rb->constraints(), ConstraintsOf(RigidMode::Frozen));
    // Closing swaps the colliders: the fighter's body becomes a trigger and the bars become solid.
    // Opening swaps them back.
    EXPECT_TRUE(f.hero.body->isTrigger());
    EXPECT_FALSE(f.cage.cage->cageCapsule->isTrigger());
    f.Run(2.8);
    EXPECT_TRUE(f.hero.c->death);
    f.Run(0.8); // 30 ticks of 0.1 s, plus the frames' delays
    EXPECT_FALSE(f.hero.c->death);
    EXPECT_TRUE(f.cage.cage->isFree);
    EXPECT_FALSE(f.cage.cage->gameObject().activeSelf());
    EXPECT_FALSE(f.hero.body->isTrigger());
    EXPECT_TRUE(f.cage.cage->cageCapsule->isTrigger());
    EXPECT_EQ(f.hero.rb->constraints(), ConstraintsOf(RigidMode::Moving));
    // Revival gives back half of the 1000 maximum health.
    EXPECT_EQ(f.hero.hc->currentHealth, 500.0f);
    EXPECT_TRUE(f.hero.hc->isSuper);
}

TEST(Cage, ThePlayersTimerShowsWholeSecondsRoundedDown) {
    CageFixture f(3);
    f.MakePlayer();
    f.Down();
    f.Run(2.0);
    f.UntilCaged();
    EXPECT_TRUE(f.TimerShown());
    f.Run(0.12); // one tick: 2.9 s left
    EXPECT_EQ(GUIController::GetText(f.timer), "2");
    EXPECT_EQ(f.cage.cage->timeRemaining, 2);
    f.Run(3.6);
    EXPECT_FALSE(f.hero.c->death);
    EXPECT_FALSE(f.TimerShown());
}

TEST(Cage, OnlyTeamMatesDrainItAndAnExactEmptyingOpensAtOnce) {
    CageFixture f;
    auto robot = f.Fighter("R", Vec3(40, 0, -30), FighterOptions{.robot = true});
    f.Down();
    f.Run(2.0);
    f.UntilCaged();
    // No frame runs between this reading and the hits below, so the timed drain cannot interfere
    // and exact comparisons hold.
    float before = f.cage.cage->currentHealth;
    f.cage.cage->Hit(f.Shot(f.enemy, 300));
    f.cage.cage->Hit(f.Shot(robot, 300));
    EXPECT_EQ(f.cage.cage->currentHealth, before);
    f.cage.cage->Hit(f.Shot(f.mate, 300));
    EXPECT_EQ(f.cage.cage->currentHealth, before - 300);
    EXPECT_FALSE(f.cage.cage->isFree);
    // Hitting for precisely what is left brings the health to zero, and the cage opens inside this
    // call without waiting for a tick.
    f.cage.cage->Hit(f.Shot(f.mate, f.cage.cage->currentHealth));
    EXPECT_TRUE(f.cage.cage->isFree);
    EXPECT_FALSE(f.hero.c->death);
    // Once open, further hits and a second opening do nothing.
    f.hero.c->death = true;
    // The hero was marked down again by hand, so a second revival would show up as a cleared flag.
    f.cage.cage->CageOff();
    f.cage.cage->Hit(f.Shot(f.mate, 100));
    EXPECT_TRUE(f.hero.c->death);
}

TEST(Cage, ATeamMatesFlameDrainsItEveryPhysicsStep) {
    CageFixture f;
    // The flame box is centred 2.5 units in front of its owner, which from z = -2.5 puts it right
    // on the caged hero.
    auto burner = f.Fighter("B", Vec3(0, 0, -2.5f), FighterOptions{.team = 0, .damage = 150, .flame = true});
    f.Frames(1);
    f.Down();
    f.Run(2.0);
    f.UntilCaged();
    burner.cc->ThrowFire();
    f.Frames(10);
    float lost = 1000 - f.cage.cage->currentHealth;
    float drain = 1000.0f * 0.02f / 15.0f * 10; // the ticks' share meanwhile
    // A shooter damage of 150 gives 10 per physics step. The bounds accept a loss of 78 to 102,
    // about eight to ten steps, which also leaves room for the timed drain coming in 0.1 s
    // portions.
    EXPECT_NEAR(lost - drain, 10.0f * 9, 12.0f);
}

TEST(Cage, PausingDrainsTheWallClockTimeAtTheNextTick) {
    for (double away : {10.0, 20.0}) {
        CageFixture f(15);
        f.Down();
        f.Run(2.0);
        f.UntilCaged();
        f.world.SimulatePause(away);
        // Long enough for one 0.1 s tick, which charges the whole pause at once: 10 of 15 seconds
        // leaves a third, while 20 empties the cage.
        f.Run(0.11);
        if (away < 15) {
            EXPECT_NEAR(f.cage.cage->currentHealth / 1000.0f, 1.0f / 3, 0.02f);
            EXPECT_TRUE(f.hero.c->death);
        } else {
            EXPECT_FALSE(f.hero.c->death) << "opens at the first tick after resuming";
        }
    }
    // A pause before the cage closes is no part of its time.
    CageFixture f(15);
    f.Down();
    f.world.SimulatePause(30);
    f.Run(2.0);
    f.UntilCaged();
    f.Run(0.5);
    EXPECT_TRUE(f.hero.c->death);
    EXPECT_GT(f.cage.cage->currentHealth, 900);
}

TEST(Placement, PushesAwayFromAnotherCageThenCages) {
    CageFixture f;
    GameObject& other = f.world.CreateObject("OtherCage");
    other.SetTag("Cage");
    other.SetLayer(kLayerFighter);
    // The other cage lies on the X axis, so the push must go along negative x and leave z alone.
    // Its capsule reaches down to x = 0, and the footprint's half width of 1 therefore needs the
    // hero near x = -1.
    other.transform().SetPosition(Vec3(0.8f, 0, 0));
    other.AddComponent<CapsuleCollider>(0.8f, 2.4f).SetCenter(Vec3(0, 1.2f, 0));
    f.Down();
    f.Run(2.0);
    double t = f.UntilCaged();
    EXPECT_GT(t, 0.05);
    Vec3 p = f.hero.root().transform().position();
    EXPECT_LT(p.x, -0.9f); // pushed along the line away from it
    EXPECT_NEAR(p.z, 0.0f, 0.01f);
    EXPECT_TRUE(f.cage.cage->gameObject().activeSelf());
}

TEST(Placement, ABoxedInFighterIsStillCagedAtTheNearestFreeSpot) {
    CageFixture f;
    auto wall = [&](Vec3 at, Vec3 size) {
        GameObject& w = f.world.CreateObject("Wall");
        w.SetLayer(kLayerObstacle);
        w.transform().SetPosition(at);
        w.AddComponent<BoxCollider>(size);
    };
    // The inner faces are 0.75 from the centre, less than the footprint's half width of 1, so no
    // small push can clear all four walls.
    wall(Vec3(0.85f, 1, 0), Vec3(0.2f, 2, 2));
    wall(Vec3(-0.85f, 1, 0), Vec3(0.2f, 2, 2));
    wall(Vec3(0, 1, 0.85f), Vec3(2, 2, 0.2f));
    wall(Vec3(0, 1, -0.85f), Vec3(2, 2, 0.2f));
    f.Down();
    f.Run(2.0);
    double t = f.UntilCaged(5);
    // Pushing goes on for about two seconds before the fighter is moved to a free spot outside,
    // hence the narrow time window.
    EXPECT_GT(t, 1.9);
    EXPECT_LT(t, 2.2);
    ASSERT_TRUE(f.cage.cage->gameObject().activeSelf());
    Vec3 p = f.hero.root().transform().position();
    // The outer faces are at 0.95, so with the half width of 1 a clear centre lies at least 1.95
    // away along an axis.
    EXPECT_GT(std::sqrt(p.x * p.x + p.z * p.z), 2.0f);
    EXPECT_TRUE(f.cage.check->IsSpotFree(p));
    f.Run(17);
    EXPECT_FALSE(f.hero.c->death);
}

} // namespace
} // namespace cagebreak
