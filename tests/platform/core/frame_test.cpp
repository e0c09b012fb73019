// The frame loop: order of hooks and phases, fixed steps, time scale and clamping.

#include "recorder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace cagebreak {
namespace {

using test::Journal;
using test::Recorder;

// Records when the frame loop calls each engine phase.
class PhaseSpy : public System {
public:
    explicit PhaseSpy(Journal* j) : j_(j) {}
    void FixedStep(double) override { j_->Add("sys:physics"); }
    void Input() override { j_->Add("sys:input"); }
    void Navigation(double) override { j_->Add("sys:nav"); }
    void Animation(double) override { j_->Add("sys:anim"); }
    void Render() override { j_->Add("sys:render"); }

private:
    Journal* j_;
};

class Waiter : public Recorder {
public:
    using Recorder::Recorder;
    void Start() override {
        // The base call writes the w:start line that the expected order contains.
        Recorder::Start();
        StartRoutine(Loop());
        // A delay of 0 does not mean at once: the first frame's journal has no w:invoke, and the
        // call comes in the second frame, after the update and the resumed routine.
        Invoke(&Waiter::Delayed, 0);
    }
    Routine Loop() {
        // Start runs before the fixed steps, so this wait ends within the same frame, right after
        // physics. The NextFrame wait below then lasts until after the second frame's update.
        co_await NextFixedStep{};
        Log("routine-fixed");
        co_await NextFrame{};
        Log("routine-frame");
    }
    void Delayed() { Log("invoke"); }
};

TEST(FrameOrder, PhasesRunInContractOrder) {
    Journal j;
    World world;
    world.AddSystem<PhaseSpy>(&j);
    GameObject& o = world.CreateObject("o");
    o.AddComponent<Waiter>(&j, "w");
    bool posted = false;
    world.dispatcher().Post([&] {
        posted = true;
        j.Add("continuation");
    });
    // Drops what adding the component has journalled, so the comparison covers the frame alone.
    j.lines.clear();
    world.Frame(0.02); // one fixed step
    std::vector<std::string> expected = {"continuation",    "w:start",   "w:fixed",   "sys:physics",
                                         "w:routine-fixed", "sys:input", "w:update",  "sys:nav",
                                         "sys:anim",        "w:late",    "sys:render"};
    EXPECT_EQ(j.lines, expected);
    EXPECT_TRUE(posted);
    j.lines.clear();
    // The first frame used up its 0.02 s in one step, so only this frame's 0.0167 s has
    // accumulated, short of the next step.
    world.Frame(1.0 / 60); // no fixed step this frame: 0.0167 accumulated
    expected = {"sys:input", "w:update", "w:routine-frame", "w:invoke", "sys:nav", "sys:anim", "w:late", "sys:render"};
    EXPECT_EQ(j.lines, expected);
}

TEST(FixedSteps, AccumulateScaledTimeAndClampLongFrames) {
    struct Counter : Component {
        int fixed = 0;
        int updates = 0;
        void FixedUpdate() override { ++fixed; }
        void Update() override { ++updates; }
    };
    struct Case {
        double frame;
        int frames;
        double scale;
        int expectedFixed;
    };
    // The expected count is the clamped, scaled time divided by the 0.02 s step. At half speed,
    // ten frames of 0.02 s give 0.1 s, hence 5 steps; a 5 s frame is cut to 1/3 s, which holds 16
    // whole steps.
    const Case cases[] = {
        {1.0 / 60, 60, 1.0, 50},                                        // one second of play is 50 steps
        {0.02, 10, 1.0, 10},     {0.02, 10, 0.5, 5}, {5.0, 1, 1.0, 16}, // a stalled frame is clamped: at most 16 steps
        {0.02, 10, 0.0, 0},
    };
    for (const Case& c : cases) {
        World world;
        auto& counter = world.CreateObject("o").AddComponent<Counter>();
        // Starts the component without advancing time, so no fixed step is spent before the scale
        // is set. This frame is the extra one in the update count below.
        world.Frame(0); // start
        world.SetTimeScale(c.scale);
        for (int i = 0; i < c.frames; ++i) {
            world.Frame(c.frame);
        }
        EXPECT_EQ(counter.fixed, c.expectedFixed) << "frame " << c.frame << " scale " << c.scale;
        EXPECT_EQ(counter.updates, c.frames + 1);
        // Game time too: a stalled frame advances it by a third of a second, not by the stall.
        double perFrame = std::min(c.frame, 1.0 / 3.0) * c.scale;
        EXPECT_NEAR(world.time().time, perFrame * c.frames, 1e-9) << "frame " << c.frame;
        EXPECT_NEAR(world.time().deltaTime, perFrame, 1e-9) << "frame " << c.frame;
    }
}

TEST(TimeScale, ZeroStopsGameTimeAndWaitsButNotUpdates) {
    struct Probe : Component {
        int updates = 0;
        int seconds = 0;
        int frames = 0;
        // Starts at a value no frame produces, so reading 0 later proves that an update ran and
        // saw a zero delta.
        double lastDt = -1;
        void Start() override {
            StartRoutine(Seconds());
            StartRoutine(Frames());
        }
        void Update() override {
            ++updates;
            lastDt = world().time().deltaTime;
        }
        Routine Seconds() {
            for (;;) {
                co_await WaitSeconds{0.125};
                ++seconds;
            }
        }
        Routine Frames() {
            for (;;) {
                co_await NextFrame{};
                ++frames;
            }
        }
    };
    // Frames of 1/64 s and waits of 1/8 s are exact in binary, so the counts are exact.
    constexpr double kFrame = 1.0 / 64;
    World world;
    auto& p = world.CreateObject("p").AddComponent<Probe>();
    // Runs at normal scale so that both routines have started and are waiting before time stops.
    world.Frame(kFrame);
    world.SetTimeScale(0);
    double t0 = world.time().time;
    double wall0 = world.wallClock().NowSeconds();
    for (int i = 0; i < 64; ++i) {
        world.Frame(kFrame);
    }
    EXPECT_EQ(world.time().time, t0);
    EXPECT_EQ(p.lastDt, 0);
    EXPECT_EQ(p.seconds, 0);
    EXPECT_EQ(p.frames, 64); // next-frame routines still resume
    // The first frame calls Start and one update but only suspends the frame routine, hence 65
    // updates against 64 resumes.
    EXPECT_EQ(p.updates, 65);
    EXPECT_DOUBLE_EQ(world.wallClock().NowSeconds() - wall0, 1.0);
    EXPECT_DOUBLE_EQ(world.time().unscaledTime, 65.0 / 64);
    world.SetTimeScale(1);
    for (int i = 0; i < 64; ++i) {
        world.Frame(kFrame);
    }
    // 64 frames of 1/64 s are one second of game time, which holds eight waits of 0.125 s.
    EXPECT_EQ(p.seconds, 8);
}

TEST(TimeScale, InvalidScaleIsRejected) {
    MemoryLogSink sink;
    World world;
    world.SetTimeScale(-1);
    // NaN is a case of its own: a plain test for scale < 0 is false for it and would let it
    // through.
    world.SetTimeScale(std::nan(""));
    EXPECT_EQ(world.time().timeScale, 1);
    EXPECT_EQ(sink.Count("invalid scale"), 2);
}

TEST(UpdateOrder, FollowsCreationOrder) {
    Journal j;
    World world;
    // The names are deliberately out of alphabetical order, so sorting by name would fail the
    // test.
    for (const char* name : {"c", "a", "b"}) {
        world.CreateObject(name).AddComponent<Recorder>(&j, name);
    }
    // Gets the start hooks out of the way; the frame after the clear shows plain updates.
    world.Frame(0);
    j.lines.clear();
    world.Frame(0);
    std::vector<std::string> updates;
    for (const auto& l : j.lines) {
        if (l.ends_with(":update")) {
            updates.push_back(l);
        }
    }
    EXPECT_EQ(updates, (std::vector<std::string>{"c:update", "a:update", "b:update"}));
}

} // namespace
} // namespace cagebreak
