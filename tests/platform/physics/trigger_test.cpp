// Trigger events: enter/stay/exit from overlap sets, switching, deactivation, order.

#include "physics_fixture.h"

#include <gmock/gmock.h>

#include <functional>

namespace cagebreak::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(PhysicsTest, PassThroughReportsEnterStayExitInStepOrder) {
    auto& trigger = Box("Trigger", {0, 0, 0}, Vec3(2), true);
    Record(trigger);
    auto& mover = Sphere("Mover", {-3, 0, 0}, 0.25f);
    // 0.5 units a step: overlapping (|x| < 1.25) from x = -1 (step 4) to x = 1 (step 8).
    for (int k = 1; k <= 10; ++k) {
        mover.transform().SetPosition({-3 + 0.5f * k, 0, 0});
        Step();
    }
    EXPECT_THAT(log, ElementsAre("4 enter Trigger Mover", "4 stay Trigger Mover", "5 stay Trigger Mover",
                                 "6 stay Trigger Mover", "7 stay Trigger Mover", "8 stay Trigger Mover",
                                 "9 exit Trigger Mover"));
}

TEST_F(PhysicsTest, StayOncePerPhysicsStepAlsoInALongFrame) {
    Record(Box("Trigger", {0, 0, 0}, Vec3(2), true));
    Sphere("Inside", {0, 0, 0}, 0.25f);
    world.Frame(0.1); // five fixed steps
    EXPECT_THAT(log, ElementsAre("1 enter Trigger Inside", "1 stay Trigger Inside", "2 stay Trigger Inside",
                                 "3 stay Trigger Inside", "4 stay Trigger Inside", "5 stay Trigger Inside"));
    EXPECT_EQ(physics.stats().steps, 5u);
}

TEST_F(PhysicsTest, OrderIsTriggerIdThenOtherIdForTriggerAndSolidPartners) {
    // Both volumes are triggers, so each reports the other; creation order decides.
    Record(Box("T1", {0, 0, 0}, Vec3(2), true));
    Record(Box("T2", {0.5f, 0, 0}, Vec3(2), true));
    Sphere("S1", {0.2f, 0, 0}, 0.2f);
    Step();
    EXPECT_THAT(log, ElementsAre("1 enter T1 T2", "1 stay T1 T2", "1 enter T1 S1", "1 stay T1 S1", "1 enter T2 T1",
                                 "1 stay T2 T1", "1 enter T2 S1", "1 stay T2 S1"));
}

TEST_F(PhysicsTest, StaticTriggerSeesStaticAndFrozenSolids) {
    Record(Box("Footprint", {0, 0, 0}, Vec3(2), true, kLayerSensor));
    Box("Wall", {0.9f, 0, 0}, Vec3(1), false, kLayerObstacle);
    GameObject& frozen = Object("Frozen", {-0.9f, 0, 0}, kLayerFighter);
    frozen.AddComponent<Rigidbody>().SetConstraints(kFreezeAll);
    frozen.AddComponent<CapsuleCollider>(0.3f, 1.0f);
    Step();
    EXPECT_THAT(log, ElementsAre("1 enter Footprint Wall", "1 stay Footprint Wall", "1 enter Footprint Frozen",
                                 "1 stay Footprint Frozen"));
}

// Switching a volume off and on: silent while off; enter again at the next step, never
// inside the switch (the targeting sphere's re-scan relies on it).
TEST_F(PhysicsTest, DisableIsSilentAndReEnableReportsEnterAtTheNextStep) {
    auto& trigger = Box("Trigger", {0, 0, 0}, Vec3(2), true);
    Record(trigger);
    Sphere("Inside", {0, 0, 0}, 0.25f);
    Step();
    TakeLog();

    trigger.SetEnabled(false);
    Step(3);
    EXPECT_THAT(TakeLog(), IsEmpty()) << "no exit while off";

    trigger.SetEnabled(true);
    EXPECT_THAT(log, IsEmpty()) << "nothing within the switch";
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("5 enter Trigger Inside", "5 stay Trigger Inside"));

    // Off and on between two steps: the pair is reported as new.
    trigger.SetEnabled(false);
    trigger.SetEnabled(true);
    EXPECT_THAT(log, IsEmpty());
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("6 enter Trigger Inside", "6 stay Trigger Inside"));
}

TEST_F(PhysicsTest, DisablingDuringDispatchKeepsCallbacksAlreadyQueued) {
    auto& first = Box("A", {0, 0, 0}, Vec3(2), true);
    Record(Box("B", {0, 0, 0}, Vec3(2), true, 1));
    auto& other = Sphere("X", {0, 0, 0}, 0.25f, false, 3);
    physics.SetLayerCollision(0, 1, false); // A and B ignore each other
    Record(first).onEnter = [&](const TriggerEvent&) { other.SetEnabled(false); };
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("1 enter A X", "1 stay A X", "1 enter B X", "1 stay B X"));
    Step();
    EXPECT_THAT(TakeLog(), IsEmpty()) << "disabled: forgotten silently";
}

// A volume switched off and on before the step comes back as it is now: a shape changed
// while off counts, queries never see it while off, and it still moves with its body.
TEST_F(PhysicsTest, SwitchingOffAndOnBetweenStepsKeepsTheVolumeCurrent) {
    GameObject& mover = Object("Mover", {0, 0, 0});
    mover.AddComponent<Rigidbody>().SetUseGravity(false);
    GameObject& sensor = world.CreateObject("Sensor", &mover);
    auto& volume = sensor.AddComponent<SphereCollider>(3.0f);
    volume.SetTrigger(true);
    Record(sensor);
    Sphere("Near", {2, 0, 0}, 0.25f);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("1 enter Sensor Near", "1 stay Sensor Near"));

    volume.SetEnabled(false);
    for (const RaycastHit& hit : physics.RaycastAll({{-10, 0, 0}, {1, 0, 0}}, 20, kAllLayers, TriggerQuery::Collide)) {
        EXPECT_NE(&hit.object(), &sensor) << "an object switched off is not hit";
    }
    volume.SetRadius(1.0f);
    volume.SetEnabled(true);
    Step();
    EXPECT_THAT(TakeLog(), IsEmpty()) << "shrunk while off: Near is outside";

    volume.SetEnabled(false);
    volume.SetEnabled(true);
    mover.transform().SetPosition({1.5f, 0, 0});
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("3 enter Sensor Near", "3 stay Sensor Near")) << "moved with its body";
}

struct EnterOnly : Component {
    int enters = 0;
    void OnTriggerEnter(const TriggerEvent&) override { ++enters; }
};
struct WithStay : Component {
    int stays = 0;
    void OnTriggerStay(const TriggerEvent&) override { ++stays; }
};
struct DerivedStay : WithStay {};

// Stays are skipped where nothing wants them, and only there.
TEST_F(PhysicsTest, StaysReachOnlyComponentsThatOverrideThem) {
    auto& trigger = Box("Trigger", {0, 0, 0}, Vec3(2), true);
    auto& enterOnly = trigger.gameObject().AddComponent<EnterOnly>();
    Sphere("Inside", {0, 0, 0}, 0.25f);
    Step(3);
    EXPECT_EQ(enterOnly.enters, 1);
    EXPECT_FALSE(enterOnly.WantsTriggerStay());

    auto& derived = trigger.gameObject().AddComponent<DerivedStay>();
    EXPECT_TRUE(derived.WantsTriggerStay()) << "an override inherited counts";
    Step(2);
    EXPECT_EQ(derived.stays, 2);
    EXPECT_EQ(enterOnly.enters, 1);
}

struct RemovalCase {
    const char* name;
    bool destroy;
};

class TriggerRemoval : public PhysicsTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(TriggerRemoval, DeactivatingOrDestroyingIsSilentAndDropsQueuedCallbacks) {
    auto& first = Box("A", {0, 0, 0}, Vec3(2), true);
    Record(Box("B", {0, 0, 0}, Vec3(2), true, 1));
    physics.SetLayerCollision(0, 1, false);
    auto& x = Sphere("X", {0, 0, 0}, 0.25f, false, 3);
    x.gameObject().AddComponent<BoxCollider>(Vec3(4)).SetTrigger(true); // X's own volume holds A and B
    Record(x);
    Recorder& onFirst = Record(first);
    onFirst.onEnter = [&](const TriggerEvent& e) {
        if (&e.otherObject() == &x.gameObject()) {
            if (GetParam().destroy) {
                world.Destroy(x.gameObject());
            } else {
                x.gameObject().SetActive(false);
            }
        }
    };
    Step();
    // A's first callback about X removes X: every later callback naming X is dropped,
    // on A, on B and on X itself.
    EXPECT_THAT(TakeLog(), ElementsAre("1 enter A X"));
    Step(2);
    EXPECT_THAT(TakeLog(), IsEmpty()) << "no exit on either side";
    if (!GetParam().destroy) {
        onFirst.onEnter = nullptr;
        x.gameObject().SetActive(true);
        Step();
        EXPECT_THAT(TakeLog(), ElementsAre("4 enter A X", "4 stay A X", "4 enter A X", "4 stay A X", // sphere, box
                                           "4 enter B X", "4 stay B X", "4 enter B X", "4 stay B X", "4 enter X A",
                                           "4 stay X A", "4 enter X B", "4 stay X B"));
    }
}

INSTANTIATE_TEST_SUITE_P(Physics, TriggerRemoval,
                         ::testing::Values(RemovalCase{"Deactivate", false}, RemovalCase{"Destroy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, ObjectsCreatedInACallbackTakePartFromTheNextStep) {
    auto& trigger = Box("Trigger", {0, 0, 0}, Vec3(2), true);
    Sphere("First", {0, 0, 0}, 0.25f);
    bool spawned = false;
    Record(trigger).onEnter = [&](const TriggerEvent&) {
        if (!spawned) {
            spawned = true;
            Sphere("Late", {0.1f, 0, 0}, 0.25f);
        }
    };
    Step(2);
    EXPECT_THAT(log, ElementsAre("1 enter Trigger First", "1 stay Trigger First", "2 stay Trigger First",
                                 "2 enter Trigger Late", "2 stay Trigger Late"));
}

TEST_F(PhysicsTest, CollidersOfOneBodyNeverPair) {
    GameObject& fighter = Object("Fighter", {0, 0, 0}, kLayerFighter);
    fighter.AddComponent<Rigidbody>().SetUseGravity(false);
    fighter.AddComponent<CapsuleCollider>(0.5f, 2.0f);
    GameObject& sphere = world.CreateObject("Targeting", &fighter);
    sphere.SetLayer(kLayerSensor);
    auto& targeting = sphere.AddComponent<SphereCollider>(3.0f);
    targeting.SetTrigger(true);
    Record(sphere);
    GameObject& enemy = Object("Enemy", {2, 0, 0}, kLayerFighter);
    enemy.AddComponent<Rigidbody>().SetUseGravity(false);
    enemy.AddComponent<CapsuleCollider>(0.5f, 2.0f);
    Step();
    EXPECT_THAT(log, ElementsAre("1 enter Targeting Enemy", "1 stay Targeting Enemy"));
    EXPECT_EQ(targeting.attachedRigidbody(), fighter.GetComponent<Rigidbody>());
}

// The broadphase keeps no pair for layers that never meet, so a change of the matrix or
// of an object's layer must bring pairs back (and drop them) at the next step.
TEST_F(PhysicsTest, LayerChangesTakeEffectAtTheNextStep) {
    physics.SetLayerCollision(0, 1, false);
    physics.SetLayerCollision(0, 2, false);
    Record(Box("Trigger", {0, 0, 0}, Vec3(2), true, 0));
    auto& other = Sphere("Other", {0, 0, 0}, 0.25f, false, 1);
    Step();
    EXPECT_THAT(TakeLog(), IsEmpty());
    EXPECT_EQ(physics.stats().pairs, 0u) << "no pair kept for layers that never meet";

    physics.SetLayerCollision(0, 1, true);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("2 enter Trigger Other", "2 stay Trigger Other"));

    other.gameObject().SetLayer(2);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("3 exit Trigger Other"));

    other.gameObject().SetLayer(1);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("4 enter Trigger Other", "4 stay Trigger Other"));

    physics.SetLayerCollision(1, 0, false);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("5 exit Trigger Other"));
}

// Removing objects one by one leaves exactly the pairs of those left, whatever the order.
TEST_F(PhysicsTest, RemovalsKeepThePairCountExact) {
    std::vector<GameObject*> volumes;
    for (int i = 0; i < 6; ++i) {
        volumes.push_back(
            &Box("V" + std::to_string(i), {0.1f * static_cast<float>(i), 0, 0}, Vec3(2), true).gameObject());
    }
    Step();
    EXPECT_EQ(physics.stats().pairs, 15u);
    size_t left = volumes.size();
    for (size_t i : {3u, 0u, 5u, 1u, 4u, 2u}) {
        world.Destroy(*volumes[i]);
        Step(2);
        --left;
        EXPECT_EQ(physics.stats().pairs, left * (left - 1) / 2) << "after removing " << i;
    }
}

// Layer matrix: symmetric, all on by default, and in force for triggers.
struct LayerCase {
    int a;
    int b;
    int offA; // the pair switched off (-1: none)
    int offB;
    bool overlap;
};

class LayerMatrix : public PhysicsTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(LayerMatrix, DecidesWhetherAPairInteracts) {
    const LayerCase& c = GetParam();
    if (c.offA >= 0) {
        physics.SetLayerCollision(c.offA, c.offB, false);
        EXPECT_FALSE(physics.GetLayerCollision(c.offB, c.offA)) << "symmetric";
    }
    Record(Box("Trigger", {0, 0, 0}, Vec3(2), true, c.a));
    Sphere("Other", {0, 0, 0}, 0.25f, false, c.b);
    Step();
    EXPECT_EQ(!log.empty(), c.overlap);
}

INSTANTIATE_TEST_SUITE_P(Physics, LayerMatrix,
                         ::testing::Values(LayerCase{2, 2, -1, -1, true}, LayerCase{2, 2, 2, 2, false},
                                           LayerCase{2, 9, 2, 2, true}, LayerCase{9, 10, 10, 9, false},
                                           LayerCase{10, 9, 9, 10, false}, LayerCase{31, 0, 8, 9, true}));

TEST_F(PhysicsTest, SwitchingALayerPairOffEndsItsOverlapsAndTheMatrixSurvivesSceneLoads) {
    world.RegisterScene(0, [](World&) {});
    world.RegisterScene(1, [](World&) {});
    world.LoadSceneNow(0);
    Record(Box("Trigger", {0, 0, 0}, Vec3(2), true, kLayerFighter));
    Sphere("Shot", {0, 0, 0}, 0.25f, false, kLayerProjectile);
    Step();
    TakeLog();
    physics.SetLayerCollision(kLayerFighter, kLayerProjectile, false);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("2 exit Trigger Shot"));

    world.LoadSceneNow(1);
    EXPECT_EQ(physics.stats().colliders, 0u);
    EXPECT_FALSE(physics.GetLayerCollision(kLayerProjectile, kLayerFighter));
    EXPECT_TRUE(physics.GetLayerCollision(kLayerFighter, kLayerFighter));
}

TEST_F(PhysicsTest, TimeScaleZeroStopsStepsBodiesAndCallbacks) {
    Record(Box("Trigger", {0, 0, 0}, Vec3(2), true));
    Sphere("Inside", {0, 0, 0}, 0.25f);
    GameObject& falling = Object("Falling", {5, 10, 0});
    falling.AddComponent<Rigidbody>();
    falling.AddComponent<SphereCollider>(0.5f);
    Step();
    TakeLog();
    float y = falling.transform().position().y;
    EXPECT_LT(y, 10.0f);

    world.SetTimeScale(0);
    for (int i = 0; i < 10; ++i) {
        world.Frame(1.0 / 60);
    }
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(physics.stats().steps, 1u);
    EXPECT_EQ(falling.transform().position().y, y);

    world.SetTimeScale(1);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("2 stay Trigger Inside"));
    EXPECT_LT(falling.transform().position().y, y);
}

// A collision mask narrows what a collider meets beyond the layer matrix: both sides must
// hold the other's layer. Pairs refused so never reach the broadphase's pair list, and a
// mask changed at run time takes effect at the next step.
TEST_F(PhysicsTest, CollisionMasksNarrowTheLayerMatrixOnBothSides) {
    auto& sensor = Sphere("Sensor", {0, 0, 0}, 2.0f, true, kLayerSensor);
    sensor.SetCollisionMask(LayerBit(kLayerFighter));
    Record(sensor);
    Box("Floor", {0, -1, 0}, Vec3(10, 1, 10), false, kLayerFloor);
    Sphere("Item", {1, 0, 0}, 0.3f, true, kLayerItem);
    Sphere("Fighter", {-1, 0, 0}, 0.3f, false, kLayerFighter);
    auto& relay = Sphere("Relay", {0, 0, 1}, 0.3f, true, kLayerFighter);
    relay.SetCollisionMask(LayerBit(kLayerProjectile)); // meets the sensor's layer? no
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("1 enter Sensor Fighter", "1 stay Sensor Fighter"));
    // Floor, item and relay pairs are refused before the narrowphase; the fighter's with
    // the floor and the relay's with nothing else remain.
    size_t pairs = physics.stats().pairs;

    relay.SetCollisionMask(kAllLayers);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("2 stay Sensor Fighter", "2 enter Sensor Relay", "2 stay Sensor Relay"));
    EXPECT_GT(physics.stats().pairs, pairs);

    sensor.SetCollisionMask(kAllLayers & ~LayerBit(kLayerFighter));
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("3 enter Sensor Floor", "3 stay Sensor Floor", "3 enter Sensor Item",
                                       "3 stay Sensor Item", "3 exit Sensor Fighter", "3 exit Sensor Relay"));
}

// The sweep-and-prune broadphase has a fixed number of handles; a world with more
// colliders than that moves to the tree and goes on reporting, rather than overrunning it.
TEST_F(PhysicsTest, AWorldBeyondTheBroadphaseHandlesStillWorks) {
    Record(Box("Trigger", {0, 0, 0}, Vec3(2), true));
    Sphere("Inside", {0, 0, 0}, 0.25f);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("1 enter Trigger Inside", "1 stay Trigger Inside"));
    for (int i = 0; i < 16500; ++i) {
        Sphere("Pebble", {10.0f + static_cast<float>(i % 128), 0, 10.0f + static_cast<float>(i / 128)}, 0.1f);
    }
    Sphere("Late", {0.5f, 0, 0}, 0.25f);
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("2 stay Trigger Inside", "2 enter Trigger Late", "2 stay Trigger Late"));
    ASSERT_TRUE(physics.Raycast(Ray{Vec3(10, 5, 10), Vec3(0, -1, 0)}, 10).has_value());
}

// Sphere and capsule volumes are measured by their exact shapes: a capsule lying along X
// (turned a quarter about Z) is entered past its rounded ends and not beside its
// corners, and a body's offset capsule counts where it stands, not at the body's origin.
TEST_F(PhysicsTest, SphereAndCapsuleVolumesFollowTheirExactShapes) {
    struct Case {
        Vec3 at;
        bool inside;
    };
    // Capsule: radius 0.5, height 3 (core from x = -1 to 1 once turned); probe radius 0.25.
    const Case cases[] = {
        {{1.7f, 0, 0}, true},       // 0.05 into the end cap
        {{1.8f, 0, 0}, false},      // 0.05 clear of it
        {{1.55f, 0.55f, 0}, false}, // beside the end, in the box corner the cap rounds off
        {{0, 0.7f, 0}, true},       // over the middle
        {{0, 0, 0.8f}, false},
    };
    for (const Case& c : cases) {
        World w;
        InstallPhysics(w);
        std::vector<std::string> seen;
        GameObject& volume = w.CreateObject("Volume");
        volume.transform().SetLocalEulerAngles(Vec3(0, 0, 90));
        volume.AddComponent<CapsuleCollider>(0.5f, 3.0f).SetTrigger(true);
        volume.AddComponent<Recorder>(&seen);
        GameObject& probe = w.CreateObject("Probe");
        probe.transform().SetPosition(c.at);
        probe.AddComponent<SphereCollider>(0.25f);
        w.Frame(Time::kFixedDeltaTime);
        EXPECT_EQ(!seen.empty(), c.inside) << c.at.x << " " << c.at.y << " " << c.at.z;
    }

    // A body at the origin whose capsule (radius 0.3, height 2) stands 3 units up.
    Record(Sphere("Sensor", {0, 3.9f, 0}, 0.5f, true));
    GameObject& body = Object("Body", {0, 0, 0});
    body.AddComponent<Rigidbody>().SetUseGravity(false);
    body.AddComponent<CapsuleCollider>(0.3f, 2.0f).SetCenter(Vec3(0, 3, 0));
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("1 enter Sensor Body", "1 stay Sensor Body")); // top cap ends at 4.0
    body.transform().SetPosition(Vec3(0, -1, 0));
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("2 exit Sensor Body"));
}

// A standalone volume's pose comes from its object's world pose and its centre, so it must
// follow whatever changes either, also from above: a parent or grandparent moved, turned
// or scaled. An object that holds still between steps keeps its overlaps unreported anew.
TEST_F(PhysicsTest, StandaloneVolumesFollowEveryChangeOfTheirWorldPose) {
    struct Case {
        const char* what;
        Vec3 probeAt;
        std::function<void(GameObject& grandparent, GameObject& parent, SphereCollider& volume)> change;
    };
    // The volume (radius 0.5) sits 1 unit along x from its parent, at the origin.
    const Case cases[] = {
        {"parent moved",
         {3, 0, 0},
         [](GameObject&, GameObject& p, SphereCollider&) {
             p.transform().SetPosition({2, 0, 0});
         }},
        {"grandparent moved",
         {1, 0, 3},
         [](GameObject& g, GameObject&, SphereCollider&) {
             g.transform().SetPosition({0, 0, 3});
         }},
        {"parent turned",
         {-1, 0, 0},
         [](GameObject&, GameObject& p, SphereCollider&) {
             p.transform().SetLocalEulerAngles({0, 180, 0});
         }},
        {"parent scaled",
         {3, 0, 0},
         [](GameObject&, GameObject& p, SphereCollider&) { p.transform().SetLocalScale(Vec3(3)); }},
        {"centre moved",
         {3, 0, 0},
         [](GameObject&, GameObject&, SphereCollider& v) {
             v.SetCenter({3, 0, 0});
         }},
    };
    for (const Case& c : cases) {
        World w;
        InstallPhysics(w);
        std::vector<std::string> seen;
        GameObject& grandparent = w.CreateObject("Grandparent");
        GameObject& parent = w.CreateObject("Parent");
        parent.SetParent(&grandparent);
        GameObject& holder = w.CreateObject("Volume");
        holder.SetParent(&parent);
        auto& volume = holder.AddComponent<SphereCollider>(0.5f);
        volume.SetCenter({1, 0, 0});
        volume.SetTrigger(true);
        holder.AddComponent<Recorder>(&seen);
        GameObject& probe = w.CreateObject("Probe");
        probe.transform().SetPosition(c.probeAt);
        probe.AddComponent<SphereCollider>(0.25f);
        w.Frame(Time::kFixedDeltaTime);
        w.Frame(Time::kFixedDeltaTime);
        EXPECT_THAT(seen, IsEmpty()) << c.what;
        c.change(grandparent, parent, volume);
        w.Frame(Time::kFixedDeltaTime);
        EXPECT_THAT(seen, ElementsAre("3 enter Volume Probe", "3 stay Volume Probe")) << c.what;
        seen.clear();
        // Still again: the same pose, the overlap goes on.
        w.Frame(Time::kFixedDeltaTime);
        EXPECT_THAT(seen, ElementsAre("4 stay Volume Probe")) << c.what;
    }
}

} // namespace
} // namespace cagebreak::testing
