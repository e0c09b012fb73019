/*
 * Runs the following cameras frame by frame in a real world and compares where they end up with
 * positions worked out by formula; the shake is checked by its animator trigger alone. The
 * CameraController tests share a rig whose goal is the target's position plus the controller's
 * offset. Most measurements begin after one start frame. CameraFollow moves on fixed steps, so its
 * expected place is derived from the world's step count and not from the number of frames.
 */
#include "hud/camera_controller.h"
#include "hud/camera_follow.h"
#include "hud/camera_shake.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// The tolerance holds for each axis by itself, so the distance between the two points may be
// somewhat larger than tol.
void ExpectNear(Vec3 actual, Vec3 expected, float tol, const std::string& what = "") {
    EXPECT_NEAR(actual.x, expected.x, tol) << what;
    EXPECT_NEAR(actual.y, expected.y, tol) << what;
    EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// A camera rig following a target object.
struct FollowRig {
    FollowRig() {
        target = &world.CreateObject("TargetLook");
        target->transform().SetPosition(Vec3(4, 1.5f, -6));
        camera = &world.CreateObject("CameraRig");
        camera->transform().SetPosition(Vec3(-10, 20, -30));
        // The controller moves the camera but does not turn it, so the rig has to give it the
        // matching view once.
        camera->transform().SetRotation(CameraController::ViewRotation(CameraController::kDefaultOffset));
        follow = &camera->AddComponent<CameraController>();
        follow->targetLook = Handle<GameObject>(target);
        follow->speed = 5;
    }
    // Worked out anew at each call, so it follows a moved target. It reads the raw target pointer
    // and must not be called once that object is destroyed.
    Vec3 goal() const { return target->transform().position() + follow->offset; }
    Vec3 position() const { return camera->transform().position(); }

    World world;
    GameObject* target = nullptr;
    GameObject* camera = nullptr;
    CameraController* follow = nullptr;
};

TEST(CameraControllerTest, AFollowFractionOfOneOrMoreLandsExactlyOnTheGoal) {
    // speed x frame time: 1, just past 1, far past 1.
    for (auto [speed, dt] :
         {std::pair{50.f, 0.02}, std::pair{60.f, 1.0 / 60}, std::pair{51.f, 0.02}, std::pair{400.f, 0.1}}) {
        FollowRig rig;
        rig.follow->speed = speed;
        rig.world.Frame(dt);
        // Exact equality needs the follow fraction capped at 1: 400 x 0.1 is 40, which uncapped
        // would throw the camera far past the goal.
        EXPECT_EQ(rig.position(), rig.goal()) << speed << " x " << dt;
        rig.target->transform().Translate(Vec3(3, 0, 2));
        rig.world.Frame(dt);
        EXPECT_EQ(rig.position(), rig.goal()) << "again, after the target moved";
    }
}

TEST(CameraControllerTest, BelowOneTheCameraSlerpsPartWayAndNeverTurns) {
    FollowRig rig;
    Quat rotation = rig.camera->transform().rotation();
    rig.world.Frame(0.02); // the start frame
    Vec3 before = rig.position();
    rig.world.Frame(0.02);
    // 5 x 0.02 = 0.1, the tenth that the angle and length checks below write out.
    float f = rig.follow->speed * rig.world.time().dt(); // 0.1
    ExpectNear(rig.position(), Slerp(before, rig.goal(), f), 1e-4f, "one step");
    // A tenth of the angle about the origin, lengths blended linearly.
    EXPECT_NEAR(Angle(before, rig.position()), 0.1f * Angle(before, rig.goal()), 1e-2f);
    // A slerp turns the direction and blends the length separately, so the length covers a tenth
    // of its own difference, whereas a straight blend of the two points would cut inside the arc.
    EXPECT_NEAR(Magnitude(rig.position()), Magnitude(before) + 0.1f * (Magnitude(rig.goal()) - Magnitude(before)),
                1e-3f);
    float gap = Distance(rig.position(), rig.goal());
    // Each step leaves about nine tenths of the gap, and 0.9 to the power of 100 is roughly
    // 0.00003, so the camera is practically at the goal afterwards.
    for (int i = 0; i < 100; ++i) {
        rig.world.Frame(0.02);
        float now = Distance(rig.position(), rig.goal());
        // The small allowance is for rounding once the gap is close to zero; apart from that the
        // camera may not move away.
        ASSERT_LT(now, gap + 1e-6f);
        gap = now;
    }
    EXPECT_LT(gap, 1e-3f);
    EXPECT_EQ(rig.camera->transform().rotation(), rotation);
}

TEST(CameraControllerTest, StandsStillWithoutATargetAndWhileTimeIsFrozen) {
    FollowRig rig;
    // Cleared before the first frame, so the controller has no earlier target to fall back on.
    rig.follow->targetLook = {};
    rig.world.Frame(0.02);
    EXPECT_EQ(rig.position(), Vec3(-10, 20, -30));

    FollowRig frozen;
    frozen.world.Frame(0.02);
    Vec3 at = frozen.position();
    frozen.world.SetTimeScale(0);
    for (int i = 0; i < 10; ++i) {
        frozen.world.Frame(0.02);
    }
    EXPECT_EQ(frozen.position(), at) << "bit for bit: no rounding creep";

    FollowRig destroyed;
    destroyed.world.Frame(0.02);
    // Unlike the first case, the controller has already followed this target when its handle goes
    // null; the camera must stay where it was, not head for the origin.
    destroyed.world.Destroy(*destroyed.target);
    Vec3 last = destroyed.position();
    destroyed.world.Frame(0.02);
    EXPECT_EQ(destroyed.position(), last);
}

TEST(CameraControllerTest, TheDefaultViewLooksDownAtTheFollowedPointFromBehind) {
    Quat r = CameraController::ViewRotation(CameraController::kDefaultOffset);
    Vec3 forward = r * vec::Forward;
    ExpectNear(forward, Normalize(-CameraController::kDefaultOffset), 1e-5f);
    // The forward vector has length 1, so the arcsine of its downward part is the pitch below the
    // horizon.
    float down = glm::degrees(std::asin(-forward.y));
    EXPECT_GT(down, 50);
    EXPECT_LT(down, 60);
    EXPECT_GT(forward.z, 0) << "looks toward +z, screen up is world forward like the sticks";
    EXPECT_NEAR((r * vec::Right).y, 0, 1e-5f) << "no roll";
}

TEST(CameraFollowTest, ClosesATenthOfTheGroundGapPerFixedStepAndKeepsItsHeight) {
    World world;
    GameObject& target = world.CreateObject("Target");
    target.transform().SetPosition(Vec3(10, 3, 20));
    GameObject& cam = world.CreateObject("Minimap");
    cam.transform().SetPosition(Vec3(0, 40, 0));
    auto& f = cam.AddComponent<CameraFollow>();
    f.target = Handle<GameObject>(&target);
    f.ZOffset = -5;
    world.Frame(0.02); // the start frame: start runs before its fixed steps
    // The first frame may run more than one fixed step, so the count is read from the world and
    // not assumed to be 1.
    uint64_t steps = world.time().fixedStepCount;
    ASSERT_GE(steps, 1u);
    // x is the target's, z is the target's 20 plus the offset of -5, and y stays at the camera's
    // own 40 and ignores the target's height of 3.
    Vec3 goal(10, 40, 15);
    // Each step leaves nine tenths of the gap, so n steps leave 0.9 to the power of n. After one
    // step the camera is at (1, 40, 1.5).
    auto expected = [&](uint64_t n) { return goal + (Vec3(0, 40, 0) - goal) * std::pow(0.9f, static_cast<float>(n)); };
    ExpectNear(cam.transform().position(), expected(steps), 1e-4f, "first frame");
    for (int i = 0; i < 30; ++i) {
        world.Frame(0.02);
    }
    ExpectNear(cam.transform().position(), expected(world.time().fixedStepCount), 1e-3f, "later");
    EXPECT_EQ(cam.transform().position().y, 40);
}

TEST(CameraShakeTest, ShakeCameraFiresTheRigsTrigger) {
    World world;
    AnimatorControllerDef def;
    def.name = "CameraRig";
    def.parameters = {{CameraShake::kTrigger, ParameterType::Trigger}};
    def.clips = {AnimationClip{.name = "Still", .duration = 1, .loop = true},
                 AnimationClip{.name = "Shake", .duration = 0.4f}};
    def.states = {{.name = "Still", .clip = "Still"}, {.name = "Shake", .clip = "Shake"}};
    // The star lets the transition start from any state, so the trigger is the only condition for
    // the shake.
    def.transitions = {{.from = "*", .to = "Shake", .conditions = {{CameraShake::kTrigger}}}};
    auto built = BuildAnimatorController(def, world.messages());
    ASSERT_TRUE(built.ok()) << built.error;
    GameObject& rig = world.CreateObject("CameraRig");
    auto& animator = rig.AddComponent<Animator>(built.controller);
    auto& shake = rig.AddComponent<CameraShake>();
    shake.ShakeCamera(); // no animator given: nothing happens
    // No frame is run in this test, so the trigger is read just as the calls left it, before the
    // animator could act on it.
    EXPECT_FALSE(animator.GetTrigger(CameraShake::kTrigger));
    shake.CamerShakeAnimator = Handle<Animator>(&animator);
    shake.ShakeCamera();
    EXPECT_TRUE(animator.GetTrigger(CameraShake::kTrigger));
}

} // namespace
} // namespace cagebreak
