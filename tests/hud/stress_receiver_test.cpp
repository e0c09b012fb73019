/*
 * Checks how a shake is added to a camera's local pose, fades and is taken back. ShakeRig puts the
 * camera under a parent and the receiver on an object of its own. Tests raise the trauma with
 * InduceStress and begin the routine with StartShake, or do both through Shake, then step frames
 * and compare the camera with its base pose. Trauma runs from 0 to 1, gives the strength through
 * an exponent and drains by one per second. The static strength and distance formulas are checked
 * without a world.
 */
#include "hud/stress_receiver.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// A receiver shaking a camera object that sits under a rig at a laid-out local pose.
struct ShakeRig {
    // A base pose away from zero exposes a shake that overwrites the local pose instead of adding
    // to it.
    static constexpr Vec3 kBasePosition{0.5f, 1, -2};
    static constexpr Vec3 kBaseEuler{10, 20, 0};

    ShakeRig() {
        GameObject& rig = world.CreateObject("CameraRig");
        rig.transform().SetPosition(Vec3(3, 16, -11));
        camera = &world.CreateObject("MainCamera", &rig);
        camera->transform().SetLocalPosition(kBasePosition);
        camera->transform().SetLocalEulerAngles(kBaseEuler);
        // The receiver has its own object, so a test can switch it off or destroy the camera
        // without touching the other.
        GameObject& holder = world.CreateObject("Shaker");
        receiver = &holder.AddComponent<StressReceiver>();
        receiver->cameraM = Handle<GameObject>(camera);
        world.Frame(1.0 / 60); // start
    }
    void Frame() { world.Frame(1.0 / 60); }
    Vec3 offset() const { return camera->transform().localPosition() - kBasePosition; }
    // Per-axis angle offset from the base, in (-180, 180].
    Vec3 angles() const {
        // Euler angles can read a full turn away from the offset applied. If z reads 357 after a
        // turn of -3, DeltaAngle(0, 357) still gives -3.
        Vec3 e = camera->transform().localEulerAngles();
        return Vec3(DeltaAngle(kBaseEuler.x, e.x), DeltaAngle(kBaseEuler.y, e.y), DeltaAngle(kBaseEuler.z, e.z));
    }
    // Steps until the shake ends. The frame limit, 3.3 seconds by default, outlasts the one second
    // that full trauma takes, so callers must still check shaking() afterwards.
    void RunOut(int maxFrames = 200) {
        for (int i = 0; i < maxFrames && receiver->shaking(); ++i) {
            Frame();
        }
    }

    World world;
    GameObject* camera = nullptr;
    StressReceiver* receiver = nullptr;
};

TEST(StressReceiverTest, TraumaIsClampedToZeroAndOne) {
    ShakeRig rig;
    StressReceiver& r = *rig.receiver;
    r.InduceStress(0.7f);
    r.InduceStress(0.7f);
    EXPECT_EQ(r._trauma, 1);
    // The sum 1.4 was cut to 1 when it was stored, so taking 0.25 off gives 0.75. An unclamped sum
    // would leave 1.15.
    r.InduceStress(-0.25f);
    EXPECT_FLOAT_EQ(r._trauma, 0.75f);
    r.InduceStress(-5);
    EXPECT_EQ(r._trauma, 0);
    // The large negative stress left zero and no debt, so the next 0.3 counts in full.
    r.InduceStress(0.3f);
    EXPECT_FLOAT_EQ(r._trauma, 0.3f);
}

TEST(StressReceiverTest, StrengthIsTraumaToTheExponentAndNothingWithoutTrauma) {
    struct Case {
        float trauma, exponent, strength;
    };
    // Zero trauma gives zero even at exponent 0, where a plain power would give 1. At 0.5 with
    // exponent -1 the power is 2, but the strength stays at 1.
    const Case cases[] = {{1, 1, 1}, {0.5f, 2, 0.25f}, {0.5f, 1, 0.5f}, {0.25f, 0.5f, 0.5f},
                          {0, 1, 0}, {0, 0, 0},        {0.5f, 0, 1},    {0.5f, -1, 1}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(StressReceiver::Strength(c.trauma, c.exponent), c.strength) << c.trauma << " ^ " << c.exponent;
    }
}

TEST(StressReceiverTest, FullTraumaStaysWithinTheMaximumOffsetsPerAxis) {
    ShakeRig rig;
    StressReceiver& r = *rig.receiver;
    Vec3 extentPos(0), extentRot(0);
    r.InduceStress(1);
    r.StartShake();
    for (int i = 0; i < 600; ++i) {
        // Refilled before each frame, because a frame drains about 0.017 and the limits should be
        // tried at full strength for all 600 frames.
        r.InduceStress(1); // held at full trauma
        rig.Frame();
        ASSERT_TRUE(r.shaking());
        Vec3 o = rig.offset();
        Vec3 a = rig.angles();
        for (int k = 0; k < 3; ++k) {
            // The limits are 0.75 units and 5 degrees per axis. The angles get a wider tolerance
            // because they pass through a rotation and back.
            ASSERT_LE(std::abs(o[k]), 0.75f + 1e-4f) << "axis " << k;
            ASSERT_LE(std::abs(a[k]), 5 + 1e-2f) << "axis " << k;
            extentPos[k] = std::max(extentPos[k], std::abs(o[k]));
            extentRot[k] = std::max(extentRot[k], std::abs(a[k]));
        }
        // What the camera shows is what the receiver says it applied.
        ASSERT_NEAR(glm::length(o - r._lastPosition), 0, 1e-4f);
    }
    for (int k = 0; k < 3; ++k) {
        // Without a lower bound, a camera that never moved would pass the limits above.
        EXPECT_GT(extentPos[k], 0.2f) << "axis " << k << " does shake";
        EXPECT_GT(extentRot[k], 1.0f) << "axis " << k << " does turn";
    }
}

TEST(StressReceiverTest, TheStrengthScalesTheOffsets) {
    // At trauma 0.5 and exponent 2 the offsets are a quarter of full trauma's.
    ShakeRig full;
    // Both worlds have the same history, so only the strength should differ between the shakes:
    // 0.5 squared is 0.25.
    ShakeRig quarter;
    full.receiver->InduceStress(1);
    quarter.receiver->InduceStress(0.5f);
    quarter.receiver->TraumaExponent = 2;
    full.receiver->StartShake();
    quarter.receiver->StartShake();
    // StartShake takes its first step at once, so the offsets can be read without running a frame.
    EXPECT_NEAR(glm::length(quarter.receiver->_lastPosition - full.receiver->_lastPosition * 0.25f), 0, 1e-5f);
    EXPECT_NEAR(glm::length(quarter.receiver->_lastRotation - full.receiver->_lastRotation * 0.25f), 0, 1e-4f);
}

TEST(StressReceiverTest, TheShakeFadesInOneSecondAndLeavesNoDriftBesideOtherMotion) {
    ShakeRig rig;
    StressReceiver& r = *rig.receiver;
    r.InduceStress(1);
    r.StartShake();
    Vec3 other(0);
    int frames = 0;
    for (; frames < 200 && r.shaking(); ++frames) {
        // Something else moves the camera object meanwhile.
        Vec3 step(0.01f, -0.005f, 0.002f);
        // The step is added to the pose as already shaken. The receiver must therefore remove just
        // its own last offset; restoring a saved pose would wipe out these steps.
        rig.camera->transform().SetLocalPosition(rig.camera->transform().localPosition() + step);
        other += step;
        rig.Frame();
    }
    EXPECT_FALSE(r.shaking());
    // One second of 60 fps frames, then one to undo and one to end.
    EXPECT_GE(frames, 59);
    // The first step ran inside StartShake, before the count began, so 59 frames can be enough;
    // the upper bound leaves room for the closing ones.
    EXPECT_LE(frames, 63);
    EXPECT_EQ(r._trauma, 0);
    EXPECT_EQ(r._lastPosition, Vec3(0));
    EXPECT_EQ(r._lastRotation, Vec3(0));
    EXPECT_NEAR(glm::length(rig.offset() - other), 0, 1e-4f);
    Vec3 a = rig.angles();
    EXPECT_NEAR(glm::length(a), 0, 1e-3f);
}

TEST(StressReceiverTest, StartShakeWithoutTraumaMakesTheExplosionAndNoShake) {
    ShakeRig rig;
    StressReceiver& r = *rig.receiver;
    GameObject& spot = rig.world.CreateObject("Blast");
    spot.transform().SetPosition(Vec3(7, 0, -3));
    r.exPos = Handle<GameObject>(&spot);
    r.explosive = Template{"Explosion", true, [](GameObject&) {}};
    Vec3 before = rig.camera->transform().localPosition();
    Quat turn = rig.camera->transform().localRotation();
    r.StartShake();
    GameObject* boom = rig.world.FindByName("Explosion");
    ASSERT_NE(boom, nullptr);
    // The blast appears 1.5 above the point: y goes from 0 to 1.5 while x and z are kept.
    EXPECT_EQ(boom->transform().position(), Vec3(7, 1.5f, -3));
    EXPECT_EQ(boom->transform().rotation(), IdentityQuat());
    EXPECT_FALSE(r.shaking());
    rig.Frame();
    // Compared exactly: with no trauma the pose must not change even by rounding.
    EXPECT_EQ(rig.camera->transform().localPosition(), before);
    EXPECT_EQ(rig.camera->transform().localRotation(), turn);

    // No template or no point: the shake still runs, nothing is made.
    r.explosive = Template{};
    size_t objects = rig.world.ObjectCount();
    r.Shake(0.5f);
    EXPECT_TRUE(r.shaking());
    // The point is still set here, so it is the empty template that keeps the object count
    // unchanged.
    EXPECT_EQ(rig.world.ObjectCount(), objects);
}

TEST(StressReceiverTest, RepeatedStartsShareOneRoutineSoTraumaFadesAtOnePerSecond) {
    ShakeRig rig;
    StressReceiver& r = *rig.receiver;
    r.InduceStress(1);
    for (int i = 0; i < 4; ++i) {
        r.StartShake();
    }
    double t0 = rig.world.time().time;
    for (int i = 0; i < 30; ++i) {
        rig.Frame();
        if (i % 10 == 0) {
            // Restarts at frames 0, 10 and 20 must join the running routine. A second routine
            // would drain the trauma twice per frame.
            r.StartShake();
        }
    }
    double elapsed = rig.world.time().time - t0;
    // Fading runs once per frame: one frame of the first run plus the 30 that followed.
    EXPECT_NEAR(r._trauma, 1 - (elapsed + 1.0 / 60), 1e-3);
    rig.RunOut();
    EXPECT_NEAR(glm::length(rig.offset()), 0, 1e-4f);
}

TEST(StressReceiverTest, FrozenTimeHoldsTheOffsetAndTheTrauma) {
    ShakeRig rig;
    StressReceiver& r = *rig.receiver;
    r.Shake(0.8f);
    rig.Frame();
    rig.world.SetTimeScale(0);
    // One frozen frame runs before the readings, so the comparison covers only frames in which no
    // game time passes.
    rig.Frame();
    Vec3 held = rig.camera->transform().localPosition();
    float trauma = r._trauma;
    for (int i = 0; i < 10; ++i) {
        rig.Frame();
    }
    EXPECT_TRUE(r.shaking());
    EXPECT_EQ(r._trauma, trauma);
    EXPECT_NEAR(glm::length(rig.camera->transform().localPosition() - held), 0, 1e-6f);
    rig.world.SetTimeScale(1);
    rig.RunOut();
    EXPECT_FALSE(r.shaking());
    EXPECT_NEAR(glm::length(rig.offset()), 0, 1e-4f);
}

TEST(StressReceiverTest, SwitchingTheReceiverOffMidShakeTakesItsOffsetBack) {
    ShakeRig rig;
    StressReceiver& r = *rig.receiver;
    r.Shake(1);
    for (int i = 0; i < 10; ++i) {
        rig.Frame();
    }
    // The shake must have displaced the camera here, or the checks after switching off would prove
    // nothing.
    ASSERT_GT(glm::length(rig.offset()), 1e-3f);
    r.gameObject().SetActive(false);
    // No frame runs in between: deactivating has to end the shake and undo the offset at once.
    EXPECT_FALSE(r.shaking());
    EXPECT_NEAR(glm::length(rig.offset()), 0, 1e-4f);
    EXPECT_NEAR(glm::length(rig.angles()), 0, 1e-3f);
    // The camera going away mid-shake is harmless too.
    r.gameObject().SetActive(true);
    r.Shake(1);
    rig.Frame();
    // The receiver's handle now refers to a destroyed object, and the shake must still run down to
    // its end.
    rig.world.Destroy(*rig.camera);
    rig.RunOut();
    EXPECT_FALSE(r.shaking());
}

TEST(StressReceiverTest, BlastStressFallsOffWithDistance) {
    // Stress falls in a straight line to zero at the radius: at distance 6 of 12 it is 0.6 * (1 -
    // 0.5) = 0.3. A negative distance counts as zero, and beyond the radius nothing is left.
    const std::tuple<float, float> cases[] = {{0, 0.6f}, {-1, 0.6f}, {6, 0.3f}, {12, 0}, {40, 0}};
    for (auto [distance, stress] : cases) {
        EXPECT_FLOAT_EQ(StressReceiver::StressAtDistance(distance, 0.6f, 12), stress) << distance;
    }
    // A zero radius must give no stress instead of dividing by zero.
    EXPECT_EQ(StressReceiver::StressAtDistance(1, 0.6f, 0), 0);
}

} // namespace
} // namespace cagebreak
