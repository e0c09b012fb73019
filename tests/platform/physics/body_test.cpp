// Rigid bodies, collisions with contact points, swept projectiles, ray casts.

#include "physics_fixture.h"

#include <gmock/gmock.h>

namespace cagebreak::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Flies its object by the transform each frame and stops at its first collision, as a
// projectile does.
class Flyer final : public Component {
public:
    // The velocity is in units per second; Update scales it by the frame's dt, so 20 units/s over
    // a 0.02 s frame is one jump of 0.4 units.
    Flyer(Vec3 velocity) : velocity_(velocity) {}
    void Update() override {
        if (!stopped) {
            transform().Translate(velocity_ * world().time().dt());
        }
    }
    void OnCollisionEnter(const CollisionEvent& e) override {
        // Later collisions are ignored, so `first` keeps the contact that ended the flight and
        // `hits` stays at 1.
        if (!stopped) {
            stopped = true;
            first = e;
            hits++;
        }
    }
    bool stopped = false;
    int hits = 0;
    // Default-made until `stopped` is set, which is why the tests assert `stopped` before they
    // read it.
    CollisionEvent first{};

private:
    Vec3 velocity_;
};

// The two values set how far a shot jumps between frames: speed in units per second times the
// frame length in seconds.
struct TunnelCase {
    float speed;
    double frameDt;
};

class Tunnelling : public PhysicsTest, public ::testing::WithParamInterface<TunnelCase> {};

// A 0.1-wide shot at up to 40 units/s crosses 0.8 units a step: more than the 0.5-unit
// relay and wall it must not miss.
TEST_P(Tunnelling, FastSmallBodyHitsThinTriggerAndWall) {
    auto [speed, frameDt] = GetParam();
    // Spans x from -0.25 to 0.25, across the shot's path. Only the relay carries a Recorder, so it
    // is the self object in the logged lines.
    Record(Box("Relay", {0, 0, 0}, {0.5f, 2, 2}, true, kLayerFighter));
    Record(Box("Wall", {3, 0, 0}, {0.5f, 2, 2}, false, kLayerObstacle));
    GameObject& shot = Projectile("Shot", {-5, 0, 0}, 0.05f);
    auto& flyer = shot.AddComponent<Flyer>(Vec3(speed, 0, 0));
    // The shot has 7.7 units to fly, from x = -5 to 2.7. At 20 units/s that takes 0.385 s, while
    // 200 frames last over 3 s even at 60 a second.
    for (int i = 0; i < 200; ++i) {
        world.Frame(frameDt);
    }
    int enters = 0;
    int exits = 0;
    for (const auto& line : log) {
        // Each line begins with a step number that differs between cases, so the rest is searched
        // for as a substring; the comparison adds 0 or 1.
        enters += line.find("enter Relay Shot") != std::string::npos;
        exits += line.find("exit Relay Shot") != std::string::npos;
    }
    // A shot may lie clear of the relay both before and after a jump, yet the crossing has to be
    // reported as exactly one enter and one exit.
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    ASSERT_TRUE(flyer.stopped);
    EXPECT_EQ(flyer.hits, 1);
    EXPECT_EQ(&flyer.first.otherObject(), &world.FindByName("Wall")->transform().gameObject());
    // The wall's near face is at 3 - 0.25 = 2.75, so the centre of a 0.05 sphere may reach 2.70,
    // with 0.001 to spare. The lower limit of 2.6 below catches a shot that stops well short.
    EXPECT_LE(shot.transform().position().x, 2.75f - 0.05f + 1e-3f) << "stopped at the wall's face";
    EXPECT_GT(shot.transform().position().x, 2.6f);
}

// Speed times frame length gives jumps of 0.4, 0.8, 0.67, 1 and 4 units, with frames equal to,
// shorter than and longer than the 0.02 s step.
INSTANTIATE_TEST_SUITE_P(Physics, Tunnelling,
                         ::testing::Values(TunnelCase{20, 0.02}, TunnelCase{40, 0.02}, TunnelCase{40, 1.0 / 60},
                                           TunnelCase{30, 1.0 / 30}, TunnelCase{40, 0.1}));

TEST_F(PhysicsTest, AShotMeetsABodyThatTookItsLayerInTheSameStep) {
    // The target is made first, so the step takes its new layer before the shot sweeps;
    // the shot meets fighters only, and the target becomes one in the step it is crossed.
    GameObject& target = Object("Target", {5, 0, 0}, kLayerItem);
    target.AddComponent<Rigidbody>().SetKinematic(true);
    target.AddComponent<BoxCollider>(Vec3(1, 2, 2));
    GameObject& shot = Projectile("Shot", {0, 0, 0}, 0.1f);
    // While the target is on the item layer this mask leaves it out, so only the new layer can
    // make the two meet.
    shot.GetComponent<SphereCollider>()->SetCollisionMask(LayerBit(kLayerFighter));
    // Gives both objects a step in their starting places and with the old layer, so that the next
    // step has a move and a layer change to take in together.
    Step();
    target.SetLayer(kLayerFighter);
    // The target fills x from 4.5 to 5.5. The jump from 0 to 10 starts and ends clear of it, so
    // only the sweep between the two can find it; a missed hit would leave the shot at 10.
    shot.transform().SetPosition({10, 0, 0});
    Step();
    EXPECT_LT(shot.transform().position().x, 4.5f) << "stopped at the target's face";
}

TEST_F(PhysicsTest, ARayFindsAVolumeWhereItMovedWhileNoQueryLookedForIt) {
    // No query meets sensors while this one moves, so its bounds are filed for rays only
    // when one asks.
    SphereCollider& sensor = Sphere("Sensor", {0, 0, 0}, 0.5f, true, kLayerSensor);
    Box("Wall", {0, 0, 30}, Vec3(100, 2, 1), false, kLayerObstacle);
    for (int i = 1; i <= 20; ++i) {
        sensor.transform().SetPosition({static_cast<float>(i), 0, 0});
        Step();
        // This ray uses the default mask and trigger setting and passes at x = -1, beside the
        // sensor's path. It keeps queries running through the whole move without one that would
        // look for the sensor.
        ASSERT_TRUE(physics.Raycast({{-1, 0, -10}, {0, 0, 1}}, 100).has_value()) << "the wall, for other queries";
    }
    // Shoots along z at the given x with the sensor layer in the mask and triggers included, the
    // first such query since the sensor began to move.
    auto at = [&](float x) {
        auto hit = physics.Raycast({{x, 0, -10}, {0, 0, 1}}, 100, LayerBit(kLayerSensor), TriggerQuery::Collide);
        return hit.has_value() && hit->object().name() == "Sensor";
    };
    EXPECT_TRUE(at(20));
    // The start at 0 and a point passed on the way, 10, must both be empty: bounds left behind at
    // either would still give a hit.
    EXPECT_FALSE(at(0));
    EXPECT_FALSE(at(10));
}

TEST_F(PhysicsTest, ProjectileContactPointLiesOnTheWallWithNormalOutOfIt) {
    auto& wall = Box("Wall", {3, 0, 0}, {0.5f, 2, 2}, false, kLayerObstacle);
    Recorder& wallLog = Record(wall);
    // The height of 0.3 differs from the wall's centre at 0, so the check on `c.point.y` tells the
    // real contact from one placed at the middle of the face.
    GameObject& shot = Projectile("Shot", {0, 0.3f, 0}, 0.1f);
    auto& flyer = shot.AddComponent<Flyer>(Vec3(25, 0, 0));
    // Twenty steps of 0.02 s at 25 units/s allow 10 units of flight; the sphere touches the face
    // after 2.65.
    Step(20);
    ASSERT_TRUE(flyer.stopped);
    ASSERT_GE(flyer.first.contacts().size(), 1u);
    const ContactPoint& c = flyer.first.contacts()[0];
    EXPECT_NEAR(c.point.x, 2.75f, 1e-3f);
    EXPECT_NEAR(c.point.y, 0.3f, 1e-3f);
    // In the shot's event the normal points out of the wall, back against the flight. The wall's
    // own event below has the opposite sign.
    EXPECT_NEAR(c.normal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(glm::length(c.normal), 1.0f, 1e-4f);
    EXPECT_EQ(flyer.first.self, shot.GetComponent<SphereCollider>());
    // The wall hears it too, with the normal out of the shot's surface.
    ASSERT_EQ(wallLog.collisions.size(), 1u);
    EXPECT_NEAR(wallLog.collisions[0].contacts()[0].normal.x, 1.0f, 1e-4f);
    EXPECT_TRUE(wallLog.collisions[0].OtherHasTag("Untagged"));
}

TEST_F(PhysicsTest, BodyFallingOnTheFloorReportsOneCollisionWithUpwardNormal) {
    Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
    // The floor's top is at y = 0 and the ball's lowest point at 0.1, so it starts clear and the
    // contact arises during the fall.
    GameObject& ball = Object("Ball", {0, 0.6f, 0});
    ball.AddComponent<Rigidbody>();
    ball.AddComponent<SphereCollider>(0.5f);
    Recorder& r = Record(ball);
    Step(60);
    // The ball stays in contact for the rest of the 60 steps, and that must not add further enter
    // events.
    ASSERT_EQ(r.collisions.size(), 1u) << "enter once while resting";
    const ContactPoint& c = r.collisions[0].contacts()[0];
    EXPECT_NEAR(c.normal.y, 1.0f, 1e-3f);
    EXPECT_NEAR(c.point.y, 0.0f, 0.02f);
    EXPECT_NEAR(ball.transform().position().y, 0.5f, 0.03f) << "rests on the floor";
}

// A cage's capsule switches between a trigger (shots pass and report) and a solid (shots
// stop on it).
TEST_F(PhysicsTest, TriggerToSolidSwitchChangesWhatAShotDoes) {
    GameObject& cage = Object("Cage", {0, 0, 0}, kLayerFighter);
    auto& capsule = cage.AddComponent<CapsuleCollider>(0.5f, 2.0f);
    capsule.SetTrigger(true);
    Record(cage);
    // Each shot starts 2.5 units before the capsule's surface at x = -0.5. Twenty steps at 30
    // units/s are worth 12 units, enough to come out on the far side if nothing stops it.
    auto fire = [&](const char* name) -> Flyer& {
        GameObject& shot = Projectile(name, {-3, 0, 0}, 0.05f);
        return shot.AddComponent<Flyer>(Vec3(30, 0, 0));
    };
    Flyer& passing = fire("Shot1");
    Step(20);
    EXPECT_FALSE(passing.stopped);
    EXPECT_THAT(TakeLog(), ::testing::Contains(::testing::HasSubstr("enter Cage Shot1")));

    world.Destroy(passing.gameObject());
    // The same collider is switched after it has already been through steps as a trigger, so the
    // change must reach a shape that is in use.
    capsule.SetTrigger(false);
    Flyer& blocked = fire("Shot2");
    Step(20);
    ASSERT_TRUE(blocked.stopped);
    EXPECT_EQ(&blocked.first.otherObject(), &cage);
    // The earlier TakeLog emptied the log, so a missing "enter Cage" line here speaks for the
    // second shot alone.
    auto lines = TakeLog();
    EXPECT_THAT(lines, ::testing::Contains(::testing::HasSubstr("hit Cage Shot2")));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("enter Cage"))));
}

TEST_F(PhysicsTest, MoveIsSweptAgainstWallsAndSlidesAlongThem) {
    Box("Wall", {2, 1, 0}, {1, 2, 10}, false, kLayerObstacle); // face at x = 1.5
    GameObject& fighter = Object("Fighter", {0, 0, 0}, kLayerFighter);
    auto& body = fighter.AddComponent<Rigidbody>();
    body.SetUseGravity(false);
    body.SetConstraints(kFreezePositionY | kFreezeRotationX | kFreezeRotationZ);
    // Raising the centre by half the height puts the object's origin at the capsule's foot: it
    // stands from y = 0 to 2.
    fighter.AddComponent<CapsuleCollider>(0.5f, 2.0f).SetCenter({0, 1, 0});
    Step();

    // With a radius of 0.5 and the face at 1.5, only 1 of the 3 units asked for in x is free.
    // Nothing blocks z, so that part of the move has to go on.
    Vec3 moved = body.Move({3, 0, 3}); // into the wall at 45 degrees
    Vec3 p = fighter.transform().position();
    EXPECT_NEAR(p.x, 1.0f, 0.01f) << "stopped by the wall";
    EXPECT_GT(p.z, 2.0f) << "slid along it";
    // The fighter began at the origin, so its position equals the displacement. Move must return
    // the distance really covered, not the one asked for.
    EXPECT_EQ(moved, p);
    Step(10);
    EXPECT_NEAR(fighter.transform().position().x, 1.0f, 0.01f);

    // A direct write is a teleport: taken over as is, through the wall.
    fighter.transform().SetPosition({5, 0, 0});
    Step();
    EXPECT_NEAR(fighter.transform().position().x, 5.0f, 1e-4f);
}

TEST_F(PhysicsTest, StepPushesADynamicBodyOutOfAWall) {
    Box("Wall", {0, 1, 0}, {1, 2, 10}, false, kLayerObstacle); // x in [-0.5, 0.5]
    // The capsule's left side is at 0.7 - 0.5 = 0.2, which is 0.3 inside the wall. It is free
    // again at x = 1.0, and the check below lets 0.03 of overlap remain.
    GameObject& fighter = Object("Fighter", {0.7f, 0, 0}, kLayerFighter);
    auto& body = fighter.AddComponent<Rigidbody>();
    body.SetUseGravity(false);
    // X and Z stay free, so the push has a way out sideways.
    body.SetConstraints(kFreezePositionY | kFreezeRotation);
    fighter.AddComponent<CapsuleCollider>(0.5f, 2.0f).SetCenter({0, 1, 0});
    Step(30);
    EXPECT_GE(fighter.transform().position().x, 0.97f);
    EXPECT_EQ(fighter.transform().position().y, 0.0f) << "frozen axis untouched";
}

TEST_F(PhysicsTest, FreezesAndKinematicBodiesFollowTheirSettings) {
    GameObject& a = Object("A", {0, 10, 0});
    auto& frozen = a.AddComponent<Rigidbody>();
    // Gravity is left on, so the unchanged height shows the freeze at work. X is free: 50 steps of
    // 0.02 s at 1 unit/s move the body 1 unit.
    frozen.SetConstraints(kFreezePositionY);
    a.AddComponent<SphereCollider>(0.5f);
    GameObject& k = Object("K", {5, 10, 0});
    k.AddComponent<Rigidbody>().SetKinematic(true);
    k.AddComponent<SphereCollider>(0.5f);
    frozen.SetVelocity({1, 0, 0});
    Step(50);
    EXPECT_EQ(a.transform().position().y, 10.0f);
    EXPECT_NEAR(a.transform().position().x, 1.0f, 0.02f);
    EXPECT_EQ(k.transform().position(), Vec3(5, 10, 0));
}

// Ray casts: nearest solid hit, triggers and the sensor layer ignored unless asked.
struct RayCase {
    const char* name;
    Vec3 origin;
    // Need not have unit length: one case passes {2, 0, 0} and still expects a distance of 4 in
    // world units.
    Vec3 direction;
    float maxDistance;
    LayerMask mask;
    TriggerQuery triggers;
    const char* expected; // object hit, or "" for none
    float distance;
};

class Raycasts : public PhysicsTest, public ::testing::WithParamInterface<RayCase> {};

TEST_P(Raycasts, FindTheNearestMatchingCollider) {
    Box("Wall", {10, 0, 0}, Vec3(2), false, kLayerObstacle); // face at x = 9
    Box("Volume", {5, 0, 0}, Vec3(2), true, kLayerFighter);  // trigger, face at x = 4
    // Solid, unlike the volume, so it is the layer mask alone that hides it from the default rays.
    Sphere("Sensor", {2, 0, 0}, 0.5f, false, kLayerSensor);  // face at x = 1.5
    Sphere("Item", {0, 0, 6}, 0.5f, false, kLayerItem);      // face at z = 5.5
    const RayCase& c = GetParam();
    auto hit = physics.Raycast({c.origin, c.direction}, c.maxDistance, c.mask, c.triggers);
    if (std::string(c.expected).empty()) {
        EXPECT_FALSE(hit.has_value());
        return;
    }
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->object().name(), c.expected);
    EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
    // The rays meet their targets head-on, so the normal is the exact opposite of the direction
    // once that is brought to unit length.
    EXPECT_NEAR(glm::dot(hit->normal, Normalize(c.direction)), -1.0f, 1e-3f);
}

// The same four objects serve each case. The ray limited to 8.5 ends before the wall's face at 9,
// and with all layers in the mask the sensor at 1.5 comes before the wall.
INSTANTIATE_TEST_SUITE_P(
    Physics, Raycasts,
    ::testing::Values(
        RayCase{"WallBehindTriggerAndSensor",
                {0, 0, 0},
                {1, 0, 0},
                kInfiniteDistance,
                kDefaultRaycastLayers,
                TriggerQuery::Ignore,
                "Wall",
                9},
        RayCase{"TriggerWhenAsked",
                {0, 0, 0},
                {2, 0, 0},
                kInfiniteDistance,
                kDefaultRaycastLayers,
                TriggerQuery::Collide,
                "Volume",
                4},
        RayCase{"SensorWhenInMask", {0, 0, 0}, {1, 0, 0}, 100, kAllLayers, TriggerQuery::Ignore, "Sensor", 1.5f},
        RayCase{"TooShort", {0, 0, 0}, {1, 0, 0}, 8.5f, kDefaultRaycastLayers, TriggerQuery::Ignore, "", 0},
        RayCase{"MaskedOut", {0, 0, 0}, {1, 0, 0}, 100, LayerBit(kLayerItem), TriggerQuery::Ignore, "", 0},
        RayCase{"OtherWay", {0, 0, 0}, {-1, 0, 0}, 100, kAllLayers, TriggerQuery::Collide, "", 0},
        RayCase{"ItemOnly", {0, 0, 0}, {0, 0, 1}, 100, LayerBit(kLayerItem), TriggerQuery::Ignore, "Item", 5.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, OfEquallyNearHitsARayTakesTheColliderMadeFirst) {
    // Walls whose faces coincide at x = 9, made in different orders among others that
    // reshape the broadphase's tree: the answer must not follow the tree's order.
    for (int walls = 2; walls <= 5; ++walls) {
        for (int decoys = 0; decoys < 3; ++decoys) {
            // A new world for each combination keeps colliders of earlier rounds out of the tree
            // and restarts the order of creation.
            World w;
            PhysicsWorld& p = InstallPhysics(w);
            std::vector<std::string> names;
            for (int i = 0; i < walls; ++i) {
                for (int d = 0; d < decoys; ++d) {
                    GameObject& o = w.CreateObject("Decoy");
                    // The running index i * decoys + d keeps the decoys 3 units apart: i = 1,
                    // decoys = 2, d = 1 gives index 3 and x = 29. At z = 5 they stay off the ray,
                    // which runs along z = 0.
                    o.transform().SetPosition({20.0f + 3.0f * static_cast<float>(i * decoys + d), 0, 5});
                    o.AddComponent<BoxCollider>(Vec3(1));
                }
                names.push_back("Wall" + std::to_string(i));
                GameObject& o = w.CreateObject(names.back());
                // Deeper walls are longer, so each face sits at x = 9.
                float depth = 2.0f + static_cast<float>(i);
                // The centre lies half a depth behind the shared face: the third wall is 4 deep,
                // has its centre at 11 and spans 9 to 13.
                o.transform().SetPosition({9.0f + depth / 2, 0, 0});
                o.AddComponent<BoxCollider>(Vec3(depth, 2, 2));
            }
            auto hit = p.Raycast({{0, 0, 0}, {1, 0, 0}}, 100);
            ASSERT_TRUE(hit.has_value());
            EXPECT_EQ(hit->object().name(), names.front()) << walls << " walls, " << decoys << " decoys";
            EXPECT_NEAR(hit->distance, 9.0f, 1e-4f);
        }
    }
}

TEST_F(PhysicsTest, RaycastAllAndOverlapSphereListEveryMatch) {
    Box("Near", {3, 0, 0}, Vec3(1), false, kLayerObstacle);
    Box("Far", {6, 0, 0}, Vec3(1), false, kLayerObstacle);
    // The checks below also fix the order, nearest first.
    auto hits = physics.RaycastAll({{0, 0, 0}, {1, 0, 0}}, 100);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].object().name(), "Near");
    EXPECT_EQ(hits[1].object().name(), "Far");
    // The sphere covers x from 3.4 to 4.4. It reaches into the near box, which ends at 3.5, though
    // its centre is outside, and falls short of the far one, which begins at 5.5.
    auto near = physics.OverlapSphere({3.9f, 0, 0}, 0.5f, LayerBit(kLayerObstacle));
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0]->gameObject().name(), "Near");
}

TEST_F(PhysicsTest, RayFromScreenPointGoesThroughTheCentreOfTheView) {
    Mat4 proj = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 100.0f);
    Mat4 view = glm::lookAt(Vec3(0, 10, -10), Vec3(0, 0, 0), vec::Up);
    // Pixel (640, 360) is the middle of a 1280 by 720 view, whose shape matches the 16:9
    // projection. The inverse matrix leads from there back to world space, along the camera's line
    // of sight.
    Ray r = RayFromScreenPoint(glm::inverse(proj * view), {640, 360}, {1280, 720});
    EXPECT_NEAR(glm::dot(r.direction, Normalize(Vec3(0, -10, 10))), 1.0f, 1e-4f);
}

} // namespace
} // namespace cagebreak::testing
