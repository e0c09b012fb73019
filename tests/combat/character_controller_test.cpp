// Targeting and firing: target validity, acquisition and dropping, muzzles in turn,
// robot guns, the flame.

#include "combat/trigger_relay.h"
#include "combat_fixture.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::CombatFixture;
using test::FighterOptions;
using test::FighterParts;

TEST(Targets, ALivingEnemyOrADownedTeamMateIsValid) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
    auto mate = f.Fighter("M", Vec3(30, 0, 0), FighterOptions{.team = 0});
    auto enemy = f.Fighter("E", Vec3(-30, 0, 0), FighterOptions{.team = 1});
    struct Case {
        FighterParts* t;
        bool down;
        bool valid;
    };
    // Living and downed states have opposite meanings for the two sides, so both states are tried
    // for each. The flag is set directly, which keeps health and cages out of the rule being
    // checked.
    for (const Case& k :
         {Case{&mate, false, false}, Case{&mate, true, true}, Case{&enemy, false, true}, Case{&enemy, true, false}}) {
        k.t->c->death = k.down;
        EXPECT_EQ(IsValidTarget(*a.c, *k.t->c), k.valid) << k.t->c->info->characterName << " " << k.down;
    }
    EXPECT_FALSE(IsValidTarget(*a.c, *a.c));
}

// The targeting sphere's relay asks for stays only when its target wants them.
TEST(Targets, TheRelayWantsStaysOnlyForATargetThatDoes) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
    GameObject& o = f.world.CreateObject("Relay");
    auto& relay = o.AddComponent<TriggerRelay>();
    EXPECT_FALSE(relay.WantsTriggerStay()) << "no target";
    relay.target = Handle<Component>(a.cc);
    EXPECT_FALSE(relay.WantsTriggerStay()) << "the controller ignores stays";
    relay.target = Handle<Component>(&f.world.CreateObject("Hits").AddComponent<TakeDamage>());
    EXPECT_TRUE(relay.WantsTriggerStay()) << "the hit relay takes flames at every step";
}

TEST(Targets, AcquiredThroughTheSphereAndDroppedOnAnyLeaver) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
    auto mate = f.Fighter("M", Vec3(3, 0, 0), FighterOptions{.team = 0});
    // The mate stands 3 units away, inside the sphere's radius of 6, so it is his state and not
    // his distance that keeps him from being picked.
    f.Frames(3);
    EXPECT_FALSE(a.cc->enemy); // a living team-mate never becomes the target
    // Setting the flag causes no new contact, so the change can be noticed only by scanning those
    // already inside.
    mate.c->death = true;
    f.Frames(2);
    EXPECT_EQ(a.cc->enemy.get(), mate.c); // the re-scan finds it downed
    auto e1 = f.Fighter("E1", Vec3(0, 0, 3), FighterOptions{.team = 1});
    auto e2 = f.Fighter("E2", Vec3(0, 0, -3), FighterOptions{.team = 2});
    f.Frames(2);
    EXPECT_EQ(a.cc->enemy.get(), mate.c); // later arrivals are ignored
    // E2 (not the target) leaves: the target is dropped and the re-scan picks again.
    mate.c->death = false;
    // With the mate alive again and E2 far outside, E1 is the one valid choice left for the
    // re-scan.
    e2.root().transform().SetPosition(Vec3(0, 0, -40));
    f.Frames(1);
    EXPECT_FALSE(a.cc->enemy);
    f.Frames(2);
    EXPECT_EQ(a.cc->enemy.get(), e1.c);
    // A downed enemy is dropped at the next shot, which still fires.
    e1.c->death = true;
    int shots = 0;
    // The builder counts through a reference to a local, so this template must not be used after
    // the test ends.
    a.cc->bulletPrefap = Template{"Shot", true, [&shots](GameObject& o) {
                                      o.AddComponent<Damage>();
                                      ++shots;
                                  }};
    a.cc->Shoot();
    EXPECT_FALSE(a.cc->enemy);
    EXPECT_EQ(shots, 1);
}

TEST(Targets, ADestroyedTargetIsDroppedAndTheSphereScansAgain) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
    auto robot = f.Fighter("R", Vec3(3, 0, 0), FighterOptions{.robot = true});
    f.Frames(2);
    ASSERT_EQ(a.cc->enemy.get(), robot.c);
    auto e = f.Fighter("E", Vec3(0, 0, 3), FighterOptions{.team = 1});
    f.Frames(2);
    // The enemy entered while the robot was the target and was passed over. Since his entry is
    // already past, finding him now depends on a fresh scan.
    f.world.Destroy(robot.root()); // gone without an exit contact
    f.Frames(3);
    EXPECT_EQ(a.cc->enemy.get(), e.c);
}

TEST(Targets, ADownedTeamMateStaysTheTargetWithinTwiceTheRadius) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
    auto mate = f.Fighter("M", Vec3(3, 0, 0), FighterOptions{.team = 0});
    mate.c->death = true;
    f.Frames(2);
    ASSERT_EQ(a.cc->enemy.get(), mate.c);
    a.cc->bulletPrefap = Template{"Shot", true, [](GameObject& o) { o.AddComponent<Damage>(); }};
    // The target is set by hand and no frame runs from here on. Otherwise physics would report the
    // mate leaving the sphere, and that would drop him before the distance rule was reached.
    a.cc->enemy = Handle<Character>(mate.c);
    mate.root().transform().SetPosition(Vec3(11.9f, 0, 0)); // outside the sphere, within 2 x 6
    a.cc->Shoot();
    EXPECT_EQ(a.cc->enemy.get(), mate.c);
    mate.root().transform().SetPosition(Vec3(12.1f, 0, 0));
    a.cc->Shoot();
    EXPECT_FALSE(a.cc->enemy);
}

TEST(Firing, MuzzlesInTurnAndEachShotCarriesTheShootersDamage) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 1, .damage = 70, .muzzles = 3});
    std::vector<Damage*> shots;
    // The tag lets a test find the shots again; the newest is taken from the back of the list.
    a.cc->bulletPrefap = Template{"Shot", true, [](GameObject& o) {
                                      o.SetTag("TestShot");
                                      o.AddComponent<Damage>();
                                  }};
    auto fire = [&] {
        a.cc->Shoot();
        shots.push_back(f.world.FindAllWithTag("TestShot").back()->GetComponent<Damage>());
    };
    for (int i = 0; i < 5; ++i) {
        fire();
    }
    // Ending a burst must not restart the turn: five shots use muzzles 0, 1, 2, 0, 1, and the
    // sixth still comes from 2.
    a.cc->EndShoot();
    fire();
    std::vector<int> muzzles;
    for (Damage* d : shots) {
        // The muzzles are 0.3 apart along x, so dividing by that spacing recovers the index: a
        // shot at x = 0.6 came from muzzle 2. No frame has run, so the shots are still where they
        // were created.
        muzzles.push_back(static_cast<int>(std::lround(d->transform().position().x / 0.3f)));
        EXPECT_EQ(d->character.get(), a.c);
        EXPECT_EQ(d->team(), 1);
        EXPECT_FLOAT_EQ(d->damage, 70);
    }
    EXPECT_EQ(muzzles, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    // A robot gun fires from its own muzzle and leaves the turn alone.
    GameObject& gun = f.world.CreateObject("Gun", &a.root());
    auto& bg = gun.AddComponent<BotGun>();
    bg.characterController = Handle<CharacterController>(a.cc);
    bg.indexGun = 1;
    bg.Shoot();
    EXPECT_NEAR(f.world.FindAllWithTag("TestShot").back()->transform().position().x, 0.3f, 1e-4);
    // Six shots from three muzzles brought the turn back to 0, and the gun's own shot from muzzle
    // 1 must not advance it.
    EXPECT_EQ(a.cc->nextShootPoint, 0);
    bg.indexGun = 7; // a bad index is logged and dropped
    size_t before = f.world.FindAllWithTag("TestShot").size();
    bg.Shoot();
    EXPECT_EQ(f.world.FindAllWithTag("TestShot").size(), before);
    // Raised by hand so that the gun's EndShoot has something to clear.
    a.mv->trigerShoot = true;
    bg.EndShoot();
    EXPECT_FALSE(a.mv->trigerShoot);
}

TEST(Flame, HitsEnemiesOncePerPhysicsStepForThreeSeconds) {
    CombatFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0, .damage = 150, .flame = true});
    // With 10 damage a step for 150 steps the enemy loses about 1500, so 5000 health keeps him
    // alive for the whole burst.
    auto enemy = f.Fighter("E", Vec3(0, 0, 2.5f), FighterOptions{.team = 1, .maxHealth = 5000});
    // The flame box spans x from -0.5 to 0.5 and z from 0.5 to 4.5. The mate's capsules reach into
    // it, so his full health shows that he was spared and not merely missed.
    auto mate = f.Fighter("M", Vec3(0.6f, 0, 3.5f), FighterOptions{.team = 0});
    f.Frames(1);
    Damage* d = a.cc->flame->GetComponent<Damage>();
    EXPECT_FLOAT_EQ(d->damage, 10);
    a.mv->trigerShoot = true;
    a.cc->ThrowFire();
    f.Frames(20);
    float taken = 5000 - enemy.hc->currentHealth;
    // Each step takes 10 health, so the loss divided by 10 counts the steps that hit. Two of the
    // 20 frames may be missed at the start.
    int steps = static_cast<int>(std::lround(taken / 10));
    EXPECT_GE(steps, 18);
    EXPECT_LE(steps, 20);
    // The shooter's team earns 0.05 for each step that hits.
    EXPECT_NEAR(f.Score(0), 0.05f * static_cast<float>(steps), 1e-4);
    EXPECT_EQ(mate.hc->currentHealth, 1000); // friendly fire is ignored
    f.Frames(140);                           // 3.2 s in all
    EXPECT_FALSE(a.cc->flame->activeSelf());
    EXPECT_FALSE(a.mv->trigerShoot);
    // The health is read once the flame is out and again five frames later, to show that no damage
    // trickles in afterwards.
    float after = enemy.hc->currentHealth;
    f.Frames(5);
    EXPECT_EQ(enemy.hc->currentHealth, after);
    // The tolerance of 30 allows three steps more or fewer than 150.
    EXPECT_NEAR(5000 - after, 10.0f * 150, 30); // 150 steps in 3 s
}

} // namespace
} // namespace cagebreak
