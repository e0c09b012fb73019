// Animator: parameters, triggers, transitions, clip events, root motion and poses.

#include "platform/anim/animator.h"
#include "platform/anim/stock_clips.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace cagebreak {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Receives the clips' events by name.
class EventLog final : public Component {
public:
    // Filled in the order the events fire; tests compare the whole list, so order and repeats both
    // count.
    std::vector<std::string> calls;
    void Mark() { calls.push_back("_Mark"); }
    void Shoot() { calls.push_back("_Shoot"); }
    void EndShoot() { calls.push_back("_EndShoot"); }
    void EndRoll() { calls.push_back("_EndRoll"); }
    void Step() { calls.push_back("FootStep"); }
};

class AnimatorTest : public ::testing::Test {
protected:
    // The names must be bound before a controller is built, because the build looks up every clip
    // event in the world's messages and fails on one that is not bound.
    AnimatorTest() {
        InstallPhysics(world);
        InstallAnimation(world);
        world.messages().Bind<EventLog>("_Mark", &EventLog::Mark);
        world.messages().Bind<EventLog>("_Shoot", &EventLog::Shoot);
        world.messages().Bind<EventLog>("_EndShoot", &EventLog::EndShoot);
        world.messages().Bind<EventLog>("_EndRoll", &EventLog::EndRoll);
        world.messages().Bind<EventLog>("FootStep", &EventLog::Step);
    }

    // Move (idle/run blend by V, foot steps), Shot (on "Shoot"), Roll (on "Roll").
    static AnimatorControllerDef FighterDef() {
        // The tests change this definition by index (clips[2] is Shot, states[1] is Shot,
        // transitions[0] leads to Shot and transitions[1] to Roll), so reordering a list breaks
        // them.
        AnimatorControllerDef def;
        def.name = "Fighter";
        def.parameters = {
            {"V", ParameterType::Float}, {"Shoot", ParameterType::Trigger}, {"Roll", ParameterType::Trigger}};
        def.clips = {stock::IdleClip(), stock::RunClip("Run", 0.6f, "FootStep"),
                     stock::ShotClip("Shot", 0.1f, 0.35f, "_Shoot", "_EndShoot"),
                     stock::RollClip("Roll", 4.0f, 0.6f, "_EndRoll")};
        def.states = {{.name = "Move", .blendParameter = "V", .blend = {{"Idle", 0}, {"Run", 1}}},
                      {.name = "Shot", .clip = "Shot"},
                      {.name = "Roll", .clip = "Roll", .exitDuration = 0}};
        // The "*" lets both transitions start from any state, which is how a Roll can cut a Shot
        // short.
        def.transitions = {{.from = "*", .to = "Shot", .conditions = {{"Shoot"}}, .duration = 0.05f},
                           {.from = "*", .to = "Roll", .conditions = {{"Roll"}}, .duration = 0}};
        def.defaultState = "Move";
        return def;
    }

    // One looping 1-second clip with events at 0, 0.25 and 0.75.
    static AnimatorControllerDef LoopDef() {
        AnimatorControllerDef def;
        def.name = "Loop";
        // The events are listed out of time order, yet the tests expect them to fire by time:
        // _Mark, _Shoot, _EndShoot.
        def.clips = {{"Loop", 1.0f, true, {{0.75f, "_EndShoot"}, {0.0f, "_Mark"}, {0.25f, "_Shoot"}}, {}, {}}};
        def.states = {{.name = "Loop", .clip = "Loop"}};
        return def;
    }

    // Each call points events at the new object's log, so after a second call the first log is no
    // longer reachable through it. An invalid definition makes value() throw, which fails the test
    // right here.
    Animator& Make(const AnimatorControllerDef& def, const char* name = "Fighter") {
        GameObject& o = world.CreateObject(name);
        events = &o.AddComponent<EventLog>();
        return o.AddComponent<Animator>(BuildAnimatorController(def, world.messages()).value());
    }

    // Steps the whole world, physics included, and obeys the time scale. Tests that call Advance
    // directly move only that one animator.
    void Frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) {
            world.Frame(dt);
        }
    }

    World world;
    // Null until Make has been called.
    EventLog* events = nullptr;
};

// The same 2.6 seconds of playback in frames of any length fire the same events.
class LoopEvents : public AnimatorTest, public ::testing::WithParamInterface<double> {};

// In 2.6 seconds the 1-second clip starts three passes. _Mark fires at 0, 1 and 2, _Shoot at 0.25,
// 1.25 and 2.25, and _EndShoot at 0.75 and 1.75; the one at 2.75 is not reached, which leaves
// eight calls.
TEST_P(LoopEvents, FireOncePerPassInClipOrderWhateverTheFrameLength) {
    Animator& anim = Make(LoopDef());
    double dt = GetParam();
    // Rounds, because the quotient may land just under a whole number and a plain cast would then
    // lose a frame.
    int frames = static_cast<int>(std::lround(2.6 / dt));
    for (int i = 0; i < frames; ++i) {
        // The end at 2.6 lies 0.35 after the last event and 0.15 before the next, so rounding
        // errors of the summed steps cannot change the count.
        anim.Advance(static_cast<float>(dt));
    }
    EXPECT_THAT(events->calls,
                ElementsAre("_Mark", "_Shoot", "_EndShoot", "_Mark", "_Shoot", "_EndShoot", "_Mark", "_Shoot"));
}

// These give 1, 2, 26 and 130 frames. The single frame of 2.6 spans more than two loops, so one
// Advance has to fire the events of every pass it crosses.
INSTANTIATE_TEST_SUITE_P(Anim, LoopEvents, ::testing::Values(2.6, 1.3, 0.1, 0.02));

TEST_F(AnimatorTest, ShotPlaysOnceFiresItsEventsAndReturnsToTheDefaultState) {
    Animator& anim = Make(FighterDef());
    Frames(1);
    anim.SetTrigger("Shoot");
    // A trigger is a flag, not a counter: two sets before a frame give one shot.
    anim.SetTrigger("Shoot"); // again while set: nothing more
    EXPECT_TRUE(anim.GetTrigger("Shoot"));
    Frames(1);
    EXPECT_FALSE(anim.GetTrigger("Shoot")) << "consumed by the transition";
    // One second covers the whole 0.35-second shot and the way back to Move, which needs no
    // trigger.
    Frames(60);
    EXPECT_THAT(events->calls, ElementsAre("_Shoot", "_EndShoot"));
    EXPECT_TRUE(anim.IsInState("Move"));
    EXPECT_FALSE(anim.IsInTransition());

    // A trigger reset before any frame takes no transition.
    anim.SetTrigger("Shoot");
    anim.ResetTrigger("Shoot");
    Frames(30);
    EXPECT_THAT(events->calls, ElementsAre("_Shoot", "_EndShoot"));
}

// Leaving the shot at 0.05 s: its fire event at 0.1 s fires only if the cross-fade lasts
// past it.
struct CutCase {
    // Seconds of cross-fade from Shot to Roll, put in place of the definition's 0.
    float fade;
    bool fires;
};

class CutOff : public AnimatorTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutOff, EventsOfTheStateLeftFireUntilTheTransitionEnds) {
    AnimatorControllerDef def = FighterDef();
    def.transitions[1].duration = GetParam().fade;
    Animator& anim = Make(def);
    anim.Play("Shot");
    anim.Advance(0.05f);
    anim.SetTrigger("Roll");
    // With a fade of 0.02 the shot is left for good at 0.07, before its event at 0.1. With 0.1 it
    // plays on to 0.15 and the event fires. The ten steps make 0.2 seconds, so every fade is over,
    // while the 0.6-second roll is still playing when the state is checked.
    for (int i = 0; i < 10; ++i) {
        anim.Advance(0.02f);
    }
    bool fired = std::count(events->calls.begin(), events->calls.end(), "_Shoot") == 1;
    EXPECT_EQ(fired, GetParam().fires);
    EXPECT_TRUE(anim.IsInState("Roll"));
}

INSTANTIATE_TEST_SUITE_P(Anim, CutOff,
                         ::testing::Values(CutCase{0.0f, false}, CutCase{0.02f, false}, CutCase{0.1f, true}));

TEST_F(AnimatorTest, UnknownNamesFailTheBuildWithAClearError) {
    struct Case {
        const char* what;
        // Breaks one name in an otherwise valid definition, so the error can come only from that
        // change.
        std::function<void(AnimatorControllerDef&)> edit;
        const char* message;
    };
    // "V" exists but is a Float, and a condition with just a name is the form used for triggers.
    // "Run" is a clip and not a state: being known as one does not make it valid as the other.
    std::vector<Case> cases = {
        {"event",
         [](auto& d) {
             d.clips[2].events.push_back({0.2f, "_Throw"});
         },
         "calls '_Throw'"},
        {"clip", [](auto& d) { d.states[1].clip = "Missing"; }, "unknown clip 'Missing'"},
        {"parameter", [](auto& d) { d.transitions[0].conditions[0].parameter = "Fire"; }, "unknown parameter 'Fire'"},
        {"type", [](auto& d) { d.transitions[0].conditions[0] = {"V"}; }, "wrong type"},
        {"state", [](auto& d) { d.defaultState = "Run"; }, "unknown default state 'Run'"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so the edits do not add up.
        AnimatorControllerDef def = FighterDef();
        c.edit(def);
        MemoryLogSink sink;
        AnimatorBuildResult r = BuildAnimatorController(def, world.messages());
        // A bad definition is reported in the result rather than thrown; only asking for the value
        // throws. The error also names the controller, so a failure can be traced to its
        // definition.
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_THAT(r.error, ::testing::HasSubstr(c.message)) << c.what;
        EXPECT_THAT(r.error, ::testing::HasSubstr("'Fighter'")) << c.what;
        EXPECT_THROW(r.value(), std::runtime_error);
    }
}

TEST_F(AnimatorTest, MissingReceiverIsSkippedWithOneWarning) {
    GameObject& o = world.CreateObject("Gun"); // no EventLog
    // The build succeeds because the names are bound in the world; that this object has no
    // component to receive them shows only when an event fires.
    auto& anim = o.AddComponent<Animator>(BuildAnimatorController(LoopDef(), world.messages()).value());
    MemoryLogSink sink;
    // Three passes over the clip make every event miss its receiver several times, yet each name
    // may warn only once.
    for (int i = 0; i < 3; ++i) {
        anim.Advance(1.0f);
    }
    EXPECT_EQ(sink.Count("no receiver for event '_Shoot'", LogLevel::Warning), 1);
    EXPECT_EQ(sink.Count("no receiver for event", LogLevel::Warning), 3); // one per name
}

TEST_F(AnimatorTest, DampedFloatConvergesWithoutOvershootAndPlainSetIsImmediate) {
    Animator& anim = Make(FighterDef());
    float previous = 0;
    // 30 steps of 1/60 make half a second, ten times the smoothing time of 0.05, which is enough
    // to come within 0.001 of the target.
    for (int i = 0; i < 30; ++i) {
        anim.SetFloat("V", 1.0f, 0.05f, 1.0f / 60);
        float v = anim.GetFloat("V");
        // The value may neither fall back nor pass 1 on its way.
        EXPECT_GE(v, previous);
        EXPECT_LE(v, 1.0f);
        previous = v;
    }
    EXPECT_NEAR(anim.GetFloat("V"), 1.0f, 1e-3f);
    float half = 0;
    {
        // The velocity is per parameter and kept between calls: two half-size steps match
        // one call sequence of the same length.
        Animator& other = Make(FighterDef(), "Other");
        other.SetFloat("V", 1.0f, 0.2f, 0.05f);
        half = other.GetFloat("V");
        other.SetFloat("V", 1.0f, 0.2f, 0.05f);
        // SmoothDamp updates the velocity through this reference, so the second reference call
        // goes on at the speed the first one reached. An animator that restarted from rest on each
        // call would give a different second value.
        float vel = 0;
        float ref = SmoothDamp(0, 1, vel, 0.2f, 0.05f);
        EXPECT_FLOAT_EQ(half, ref);
        EXPECT_FLOAT_EQ(other.GetFloat("V"), SmoothDamp(ref, 1, vel, 0.2f, 0.05f));
    }
    // Without a damping time the value is set exactly, hence the exact comparison.
    anim.SetFloat("V", 0.25f);
    EXPECT_EQ(anim.GetFloat("V"), 0.25f);
}

TEST_F(AnimatorTest, RootMotionMovesTheBodyIsStoppedByWallsAndDroppedWhenOff) {
    Animator& anim = Make(FighterDef());
    GameObject& fighter = anim.gameObject();
    fighter.SetLayer(kLayerFighter);
    auto& body = fighter.AddComponent<Rigidbody>();
    // There is no floor in this world, so with gravity the body would fall during the roll.
    body.SetUseGravity(false);
    // Radius 0.5 and height 2, centred 1 above the origin, so the feet are at the object's
    // position.
    fighter.AddComponent<CapsuleCollider>(0.5f, 2.0f).SetCenter({0, 1, 0});
    fighter.transform().SetRotation(EulerToQuat({0, 90, 0})); // facing +x

    anim.SetApplyRootMotion(true);
    anim.SetTrigger("Roll");
    // One second is enough for the 0.6-second roll to finish.
    Frames(60);
    EXPECT_NEAR(fighter.transform().position().x, 4.0f, 0.05f) << "the roll's 4 units, along its facing";
    EXPECT_THAT(events->calls, ElementsAre("_EndRoll"));

    GameObject& wall = world.CreateObject("Wall");
    wall.SetLayer(kLayerObstacle);
    wall.transform().SetPosition({7, 1, 0});
    // The roll starts at x = 4 and would end at 8 if nothing were in the way. The capsule's radius
    // of 0.5 stops its centre at 6.5 - 0.5 = 6.
    wall.AddComponent<BoxCollider>(Vec3(1, 2, 4)); // face at x = 6.5
    anim.SetTrigger("Roll");
    Frames(60);
    EXPECT_NEAR(fighter.transform().position().x, 6.0f, 0.02f) << "stopped against the wall";

    anim.SetApplyRootMotion(false);
    // Turned away from the wall, so the wall cannot be what keeps the body in place; only the
    // switched-off root motion can.
    fighter.transform().SetRotation(EulerToQuat({0, -90, 0}));
    Vec3 before = fighter.transform().position();
    anim.SetTrigger("Roll");
    Frames(60);
    EXPECT_EQ(fighter.transform().position(), before);
}

TEST_F(AnimatorTest, TimeScaleZeroAndInactiveObjectsFreezeAnimators) {
    Animator& anim = Make(LoopDef());
    Frames(6, 0.1); // 0.6 s: _Mark, _Shoot
    ASSERT_EQ(events->calls.size(), 2u);
    float t = anim.normalizedTime();
    world.SetTimeScale(0);
    Frames(100, 0.1);
    EXPECT_EQ(anim.normalizedTime(), t);
    EXPECT_EQ(events->calls.size(), 2u);

    world.SetTimeScale(1);
    anim.gameObject().SetActive(false);
    // Two seconds pass for the world while the object is inactive.
    Frames(20, 0.1);
    EXPECT_EQ(anim.normalizedTime(), t);
    EXPECT_EQ(events->calls.size(), 2u);
    anim.gameObject().SetActive(true);
    // The clip goes on from 0.6 to 0.8 and passes only the event at 0.75. Had the frozen or
    // inactive time been made up, more events would follow.
    Frames(2, 0.1);
    EXPECT_THAT(events->calls, ElementsAre("_Mark", "_Shoot", "_EndShoot"));
}

TEST_F(AnimatorTest, RunBlendDrivesThePoseAndNamedChildTransforms) {
    Animator& anim = Make(FighterDef());
    GameObject& leg = world.CreateObject("LegL", &anim.gameObject());
    // This position is the part's rest place: the pose is added to it and does not replace it, as
    // the last check shows.
    leg.transform().SetLocalPosition({0.2f, 0.9f, 0});
    anim.SetDrivePartTransforms(true);

    // The angle in degrees between the leg's pose and no rotation at all.
    auto legSwing = [&] { return Angle(anim.GetPartPose(stock::kLegL)->rotation, IdentityQuat()); };
    float standing = 0;
    // 40 frames are about 0.67 seconds, longer than the 0.6-second run clip, so the largest swing
    // of a whole stride is seen wherever the clip started.
    for (int i = 0; i < 40; ++i) {
        anim.Advance(1.0f / 60);
        standing = std::max(standing, legSwing());
    }
    EXPECT_LT(standing, 1e-3f) << "V = 0: idle, legs at rest";
    EXPECT_THAT(events->calls, IsEmpty()) << "idle is the heavier clip: no foot steps";

    anim.SetFloat("V", 1.0f);
    float running = 0;
    for (int i = 0; i < 40; ++i) {
        anim.Advance(1.0f / 60);
        running = std::max(running, legSwing());
    }
    EXPECT_GT(running, 25.0f);
    EXPECT_GE(std::count(events->calls.begin(), events->calls.end(), "FootStep"), 2);
    EXPECT_NEAR(Angle(leg.transform().localRotation(), anim.GetPartPose(stock::kLegL)->rotation), 0.0f, 1e-2f);
    EXPECT_EQ(leg.transform().localPosition(), Vec3(0.2f, 0.9f, 0) + anim.GetPartPose(stock::kLegL)->offset);
}

// A fighter whose parts are written only when read, and a hip animator driving one of
// the same parts. Each case runs a script on two copies: one writes every pose at its
// advance, the other is left alone until the end; both must end in the same poses.
TEST_F(AnimatorTest, DeferredPartPosesReadAsIfWrittenAtEachAdvance) {
    struct Rig {
        Animator* body;
        Animator* hip;
        GameObject* legL;
        GameObject* legR;
        GameObject* armR;
        GameObject* muzzle;
        // Set for the copy that writes its pose after every advance; the other copy leaves it
        // pending until something reads it.
        bool eager;
    };
    auto build = [&](const char* name, bool eager) {
        Animator& body = Make(FighterDef(), name);
        GameObject& hipObject = world.CreateObject("Hip", &body.gameObject());
        Animator& hip =
            hipObject.AddComponent<Animator>(BuildAnimatorController(FighterDef(), world.messages()).value());
        // The left leg hangs under the hip, which hangs under the body, so both animators drive
        // it. The right leg and the arm belong to the body's animator alone.
        GameObject& legL = world.CreateObject("LegL", &hipObject);
        legL.transform().SetLocalPosition({0.2f, 0.9f, 0});
        GameObject& legR = world.CreateObject("LegR", &body.gameObject());
        legR.transform().SetLocalPosition({-0.2f, 0.9f, 0});
        GameObject& armR = world.CreateObject("ArmR", &body.gameObject());
        armR.transform().SetLocalPosition({-0.4f, 1.5f, 0});
        // Child of the arm, so its world pose is right only if reading it first brings the arm's
        // pending pose up to date.
        GameObject& muzzle = world.CreateObject("Muzzle", &armR);
        muzzle.transform().SetLocalPosition({0, -0.6f, 0.3f});
        body.SetDrivePartTransforms(true);
        hip.SetDrivePartTransforms(true);
        // Half a run swings every limb; the hip runs in full, so the two poses differ.
        body.SetFloat("V", 0.5f);
        hip.SetFloat("V", 1.0f);
        body.gameObject().transform().SetPosition({3, 0, 1}); // the same place for both copies
        return Rig{&body, &hip, &legL, &legR, &armR, &muzzle, eager};
    };
    // Returns a step that runs after this call has ended, so n and hipToo are captured by value.
    // The body advances before the hip in every pass, so the hip's pose is the later one for the
    // part they share.
    auto advance = [](int n, bool hipToo = false) {
        return [n, hipToo](Rig& r) {
            for (int i = 0; i < n; ++i) {
                r.body->Advance(1.0f / 60);
                if (r.eager) {
                    r.body->WritePendingPose();
                }
                if (hipToo) {
                    r.hip->Advance(1.0f / 60);
                    if (r.eager) {
                        r.hip->WritePendingPose();
                    }
                }
            }
        };
    };
    using Step = std::function<void(Rig&)>;
    struct Case {
        const char* name;
        std::vector<Step> script;
    };
    // The pose must be the one from the last advance. With V raised to 1 afterwards, for instance,
    // the lazy copy still has to show the half run of V = 0.5. A part the game sets itself must
    // keep that value, and a pose still pending when its animator is destroyed must not be lost.
    const std::vector<Case> cases = {
        {"unread for many advances", {advance(10), [](Rig& r) { r.body->SetFloat("V", 1); }, advance(30)}},
        {"a parameter changed after the advance", {advance(10), [](Rig& r) { r.body->SetFloat("V", 1); }}},
        {"Play after the advance", {advance(20), [](Rig& r) { r.body->Play("Shot", 0.5f); }}},
        {"a blend in progress", {advance(5), [](Rig& r) { r.body->SetTrigger("Shoot"); }, advance(2)}},
        {"the game writes a part after the advance",
         {advance(12), [](Rig& r) { r.legR->transform().SetLocalRotation(AngleAxis(30, vec::Up)); }}},
        {"two animators advance the same part", {advance(7, true)}},
        {"the part is destroyed after the advance",
         {[](Rig& r) { r.body->SetFloat("V", 1); }, advance(7), [&](Rig& r) { world.Destroy(*r.armR); }}},
        {"the animator goes away after the advance",
         {advance(9), [&](Rig& r) { world.Destroy(*r.body); }, [&](Rig&) { world.Frame(0); }}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig eager = build("Eager", true);
        Rig lazy = build("Lazy", false);
        // Both copies take each step in turn within the same world, so they go through the same
        // history.
        for (const Step& step : c.script) {
            step(eager);
            step(lazy);
        }
        // World poses first (a muzzle's before its arm's), then the hip's part after the
        // body's, so no earlier read has written what a later one checks.
        const auto parts = {&Rig::muzzle, &Rig::legR, &Rig::armR, &Rig::legL};
        for (auto part : parts) {
            SCOPED_TRACE((eager.*part)->name());
            const Transform& e = (eager.*part)->transform();
            const Transform& l = (lazy.*part)->transform();
            // Compared exactly: both copies stand in the same place and go through the same
            // arithmetic, so even a tiny difference means a pose was taken at another moment.
            EXPECT_EQ(l.position(), e.position());
            EXPECT_EQ(l.rotation(), e.rotation());
        }
        for (auto part : parts) {
            SCOPED_TRACE((eager.*part)->name());
            EXPECT_EQ((lazy.*part)->transform().localPosition(), (eager.*part)->transform().localPosition());
            EXPECT_EQ((lazy.*part)->transform().localRotation(), (eager.*part)->transform().localRotation());
        }
        // In the excluded case the body's animator has been destroyed, so its pointer must not be
        // used.
        if (!c.script.empty() && std::string_view(c.name) != "the animator goes away after the advance") {
            // The loop below indexes both poses by one size, so a mismatch must stop the test
            // here.
            ASSERT_EQ(lazy.body->pose().size(), eager.body->pose().size());
            for (size_t i = 0; i < lazy.body->pose().size(); ++i) {
                EXPECT_EQ(lazy.body->pose()[i].offset, eager.body->pose()[i].offset);
                EXPECT_EQ(lazy.body->pose()[i].rotation, eager.body->pose()[i].rotation);
            }
        }
        // The rig is reached through the leg because the body's animator may be gone by now.
        // Removing the root takes the whole rig with it, so the next case starts without
        // leftovers.
        world.Destroy(eager.legL->root());
        world.Destroy(lazy.legL->root());
        // A frame of zero length lets the world finish the removal without moving time on.
        world.Frame(0);
    }
}

} // namespace
} // namespace cagebreak
