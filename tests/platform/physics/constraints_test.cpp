// Changing a moving body's constraints: the motion the new freezes forbid stops at once,
// the motion they allow goes on, also when the change comes with a rebuild of the body's
// shapes (a cage's bars becoming solid as its fighter is frozen).

#include "physics_fixture.h"

#include <cmath>
#include <ostream>

namespace cagebreak::testing {
namespace {

struct ConstraintChange {
    const char* name;
    uint32_t before;
    Vec3 velocity;
    Vec3 spin;
    uint32_t after;
    bool shapeChangesToo; // a child collider turns solid in the same frame
    Vec3 keptVelocity;
    Vec3 keptSpin;
};

std::ostream& operator<<(std::ostream& os, const ConstraintChange& c) {
    return os << c.name;
}

class ConstraintChanges : public PhysicsTest, public ::testing::WithParamInterface<ConstraintChange> {};

TEST_P(ConstraintChanges, LeaveOnlyTheMotionTheyAllow) {
    const ConstraintChange& c = GetParam();
    GameObject& fighter = Object("Fighter", {0, 0, 0}, kLayerFighter);
    auto& body = fighter.AddComponent<Rigidbody>();
    body.SetUseGravity(false);
    body.SetConstraints(c.before);
    fighter.AddComponent<CapsuleCollider>(0.5f, 2.0f).SetCenter({0, 1, 0});
    GameObject& bars = world.CreateObject("Bars", &fighter);
    bars.SetLayer(kLayerFighter);
    auto& barsCapsule = bars.AddComponent<CapsuleCollider>(0.75f, 2.3f);
    barsCapsule.SetTrigger(true);
    Step();
    body.SetVelocity(c.velocity);
    body.SetAngularVelocity(c.spin);
    Step(5); // under way

    body.SetConstraints(c.after);
    if (c.shapeChangesToo) {
        barsCapsule.SetTrigger(false);
    }
    Vec3 from = fighter.transform().position();
    constexpr int kSteps = 25;
    Step(kSteps);

    // Frozen components are gone; free ones go on (spin slowed a little by Bullet's
    // angular damping).
    auto kept = [](Vec3 actual, Vec3 expected) {
        for (int i = 0; i < 3; ++i) {
            float tolerance = expected[i] == 0 ? 1e-4f : 0.05f * std::abs(expected[i]);
            if (std::abs(actual[i] - expected[i]) > tolerance) {
                return false;
            }
        }
        return true;
    };
    Vec3 v = body.velocity();
    Vec3 w = body.angularVelocity();
    EXPECT_TRUE(kept(v, c.keptVelocity)) << c.name << ": velocity " << v.x << ", " << v.y << ", " << v.z;
    EXPECT_TRUE(kept(w, c.keptSpin)) << c.name << ": spin " << w.x << ", " << w.y << ", " << w.z;
    Vec3 moved = fighter.transform().position() - from;
    Vec3 expected = c.keptVelocity * static_cast<float>(kSteps * Time::kFixedDeltaTime);
    EXPECT_TRUE(Distance(moved, expected) < 0.01f)
        << c.name << ": moved " << moved.x << ", " << moved.y << ", " << moved.z;
}

constexpr uint32_t kMoving = kFreezePositionY | kFreezeRotationX | kFreezeRotationZ;

INSTANTIATE_TEST_SUITE_P(
    Physics, ConstraintChanges,
    ::testing::Values(
        ConstraintChange{"MovingToFrozen", kMoving, {3, 0, 2}, {0, 1.5f, 0}, kFreezeAll, false, {0, 0, 0}, {0, 0, 0}},
        ConstraintChange{
            "FrozenWhileBarsTurnSolid", kMoving, {3, 0, 2}, {0, 1.5f, 0}, kFreezeAll, true, {0, 0, 0}, {0, 0, 0}},
        ConstraintChange{"OneAxisFrozen",
                         kMoving,
                         {3, 0, 2},
                         {0, 1.5f, 0},
                         kMoving | kFreezePositionX,
                         false,
                         {0, 0, 2},
                         {0, 1.5f, 0}},
        ConstraintChange{"TurningFrozenOnly",
                         kMoving,
                         {3, 0, 2},
                         {0, 1.5f, 0},
                         kMoving | kFreezeRotationY,
                         true,
                         {3, 0, 2},
                         {0, 0, 0}},
        ConstraintChange{
            "HeightFrozenFromFree", kFreezeNone, {1, 2, 0}, {0, 0, 0}, kMoving, false, {1, 0, 0}, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<ConstraintChange>& info) { return std::string(info.param.name); });

// Velocity given to a body before it is first built obeys its freezes too.
TEST_F(PhysicsTest, VelocitySetBeforeTheBodyIsBuiltObeysItsFreezes) {
    GameObject& o = Object("Body", {0, 0, 0});
    auto& body = o.AddComponent<Rigidbody>();
    body.SetUseGravity(false);
    o.SetActive(false);
    body.SetVelocity({2, 0, 1});
    body.SetConstraints(kFreezePositionX | kFreezePositionY);
    EXPECT_EQ(body.velocity(), Vec3(0, 0, 1));
    o.AddComponent<SphereCollider>(0.5f);
    o.SetActive(true);
    Step(10);
    EXPECT_NEAR(o.transform().position().x, 0.0f, 1e-4f);
    EXPECT_NEAR(o.transform().position().z, 10 * Time::kFixedDeltaTime, 0.01f);
}

} // namespace
} // namespace cagebreak::testing
