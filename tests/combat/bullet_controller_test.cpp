// Projectiles: spread, flight, lifetime, the first impact and its effect.

#include "combat/bullet_controller.h"
#include "combat_fixture.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::CombatFixture;
using test::FighterOptions;

// Builds a projectile blueprint. The settings are captured by value, so the template stays valid
// after this call returns. With gravity off, height changes only through the controller or a
// contact. Passing withHit as false leaves both effect prefabs unset, so such a projectile adds no
// "Hit" or "Flash" object to a later tag search.
Template Projectile(float speed, float accuracy, float timeLife = 5, bool withHit = true) {
    return Template{"P", true, [=](GameObject& o) {
                        o.SetTag("Bullet");
                        o.SetLayer(kLayerProjectile);
                        auto& rb = o.AddComponent<Rigidbody>();
                        rb.SetUseGravity(false);
                        rb.SetContinuous(true);
                        o.AddComponent<SphereCollider>(0.1f);
                        o.AddComponent<Damage>();
                        auto& bc = o.AddComponent<BulletController>();
                        bc.speed = speed;
                        bc.accuracy = accuracy;
                        bc.timeLife = timeLife;
                        if (withHit) {
                            bc.hitPrefab = Template{"Hit", true, [](GameObject& h) { h.SetTag("Hit"); }};
                            bc.muzzlePrefab = Template{"Flash", true, [](GameObject& h) { h.SetTag("Flash"); }};
                        }
                    }};
}

TEST(Spread, StaysWithinTheAmplitudeOnTheVerticalAndWorldZAxes) {
    CombatFixture f;
    for (float accuracy : {100.0f, 90.0f, 70.0f}) {
        // Accuracy is a percentage and the amplitude is its shortfall from one: 90 gives 0.1, 70
        // gives 0.3 and 100 gives no spread.
        float a = 1 - accuracy / 100;
        bool anyOffset = false;
        for (int i = 0; i < 40; ++i) {
            auto* bc =
                f.world.Instantiate(Projectile(0, accuracy), Vec3(0), IdentityQuat()).GetComponent<BulletController>();
            EXPECT_EQ(bc->offset.x, 0.0f);
            EXPECT_LE(std::abs(bc->offset.y), a + 1e-6f);
            EXPECT_LE(std::abs(bc->offset.z), a + 1e-6f);
            // One draw may land on zero by chance, so the 40 draws are folded together and judged
            // once after the loop.
            anyOffset = anyOffset || bc->offset != Vec3(0);
            // The controller overwrites its accuracy with the amplitude while being instantiated,
            // so 70 reads back as 0.3; a perfect 100 is left as it is.
            EXPECT_FLOAT_EQ(bc->accuracy, accuracy == 100 ? 100.0f : a);
        }
        EXPECT_EQ(anyOffset, accuracy != 100) << accuracy;
    }
}

TEST(Flight, StraightAlongTheMuzzleUntilItsLifetimeEnds) {
    CombatFixture f;
    // A yaw of 90 degrees turns forward onto world X, so the flight shows up in x while z stays at
    // zero. At speed 10, 25 frames of 0.02 s cover 5 units.
    GameObject& p = f.world.Instantiate(Projectile(10, 100, 1), Vec3(0, 1, 0), EulerToQuat(Vec3(0, 90, 0)));
    // The handle goes empty when the object is destroyed; the plain reference must not be used
    // after that.
    Handle<GameObject> h(&p);
    EXPECT_NE(f.world.FindWithTag("Flash"), nullptr);
    f.Frames(25);
    ASSERT_TRUE(h);
    EXPECT_NEAR(p.transform().position().x, 5.0f, 0.05f);
    EXPECT_NEAR(p.transform().position().z, 0.0f, 1e-4);
    EXPECT_NEAR(p.transform().position().y, 1.0f, 1e-4);
    // Together with the first 25 this makes 51 frames, or 1.02 s, just past the lifetime of 1 s.
    f.Frames(26);
    EXPECT_FALSE(h);
    // Speed 0 stays put.
    GameObject& still = f.world.Instantiate(Projectile(0, 100, 1), Vec3(3, 1, 3), IdentityQuat());
    f.Frames(10);
    EXPECT_EQ(still.transform().position(), Vec3(3, 1, 3));
}

TEST(Impact, OnceAtTheFirstContactAndGoneTheNextFrame) {
    CombatFixture f;
    GameObject& wall = f.world.CreateObject("Wall");
    wall.SetLayer(kLayerObstacle);
    wall.transform().SetPosition(Vec3(0, 1, 6));
    // Half the 0.5 thickness puts the near face at z = 5.75, where the effect is expected.
    wall.AddComponent<BoxCollider>(Vec3(4, 2, 0.5f));
    GameObject& p = f.world.Instantiate(Projectile(20, 100), Vec3(0, 1, 0), IdentityQuat());
    Handle<GameObject> h(&p);
    auto* bc = p.GetComponent<BulletController>();
    int frames = 0;
    // Stepping frame by frame stops on the very frame of the impact, while the projectile can
    // still be inspected. At 0.4 units a frame the wall is reached after about 14 frames, so 50 is
    // a generous bound.
    while (!bc->collided && frames < 50) {
        f.world.Frame(1.0 / 50);
        ++frames;
    }
    ASSERT_TRUE(bc->collided);
    EXPECT_EQ(bc->speed, 0.0f);
    EXPECT_TRUE(p.GetComponent<Rigidbody>()->isKinematic());
    auto hits = f.world.FindAllWithTag("Hit");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0]->transform().position().z, 5.75f, 0.05f);
    EXPECT_LT(Angle(hits[0]->transform().forward(), vec::Back), 1.0f); // along the wall's normal
    EXPECT_EQ(hits[0]->parent(), nullptr);
    ASSERT_TRUE(h); // struck in this frame's physics step
    f.world.Frame(1.0 / 50);
    EXPECT_FALSE(h);
    // The effect on a wall lasts about one second: it is still there 0.92 s after the impact and
    // gone by 1.12 s.
    f.Run(0.9);
    EXPECT_EQ(f.world.FindAllWithTag("Hit").size(), 1u);
    f.Run(0.2);
    EXPECT_TRUE(f.world.FindAllWithTag("Hit").empty());
}

TEST(Impact, OnAFighterTheEffectRidesAlongBrieflyAndOtherProjectilesAreIgnored) {
    CombatFixture f;
    auto target = f.Fighter("T", Vec3(0, 0, 5), FighterOptions{.team = 1});
    GameObject& p = f.world.Instantiate(Projectile(20, 100), Vec3(0, 1, 0), IdentityQuat());
    auto* bc = p.GetComponent<BulletController>();
    // Another projectile's contact changes nothing.
    GameObject& other = f.world.Instantiate(Projectile(0, 100, 5, false), Vec3(10, 1, 0), IdentityQuat());
    // The contact is made by hand and passed straight to the handler, because the two projectiles
    // stand 10 units apart and would not touch in the simulation.
    CollisionEvent e;
    e.self = p.GetComponent<SphereCollider>();
    e.other = other.GetComponent<SphereCollider>();
    bc->OnCollisionEnter(e);
    EXPECT_FALSE(bc->collided);
    for (int i = 0; i < 30 && !bc->collided; ++i) {
        f.world.Frame(1.0 / 50);
    }
    ASSERT_TRUE(bc->collided);
    GameObject* hit = f.world.FindWithTag("Hit");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->parent(), &target.root());
    // Six frames are 0.12 s, far less than the second an effect stays on a wall.
    f.Frames(6);
    EXPECT_EQ(f.world.FindWithTag("Hit"), nullptr);
}

} // namespace
} // namespace cagebreak
