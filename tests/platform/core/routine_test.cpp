// Routines and delayed calls: synchronous start, the three waits, ownership, stopping.

#include "platform/core/log.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// Drives a World by hand, one Frame call at a time, and checks when routines and delayed calls run
// and when they end. Owner supplies the coroutines and callbacks and notes its progress in log and
// ticks, which the tests compare with exact expectations. The usual order is to create the object,
// start the work, advance frames and then look at the log or the scheduler's counts. Time passes
// only through the Frame calls, so the step size decides exactly which frame a wait ends in.
constexpr double kFrame = 1.0 / 64; // exact in binary

// The routines are member coroutines that touch the component again after a wait, so they must not
// be resumed once it has been freed.
struct Owner : Component {
    std::vector<std::string> log;
    // Logs a line before the first wait and after each wait, so the log shows how far the routine
    // has got.
    Routine Steps(double seconds) {
        log.push_back("begin");
        co_await WaitSeconds{seconds};
        log.push_back("after-wait");
        co_await NextFrame{};
        log.push_back("end");
    }
    Routine Forever() {
        for (;;) {
            // Counts before waiting, so the start alone gives one tick and each later resume adds
            // another.
            ++ticks;
            co_await NextFrame{};
        }
    }
    Routine StopsItself() {
        log.push_back("a");
        StopAllRoutines();
        log.push_back("b"); // runs: the stop takes effect at the next wait
        co_await NextFrame{};
        log.push_back("never");
    }
    Routine Successor() {
        log.push_back("first");
        // Second runs up to its own wait inside this call, then Successor ends. The new routine
        // must not end along with the one that started it.
        StartRoutine(Second());
        co_return;
    }
    Routine Second() {
        co_await NextFrame{};
        log.push_back("second");
    }
    void Ping() { log.push_back("ping"); }
    void Pong() { log.push_back("pong"); }
    int ticks = 0;
};

TEST(Routines, StartRunsSynchronouslyToTheFirstWait) {
    World world;
    auto& o = world.CreateObject("o").AddComponent<Owner>();
    o.StartRoutine(o.Steps(0.25));
    EXPECT_EQ(o.log, (std::vector<std::string>{"begin"}));
    // 15 frames make 15/64 = 0.234 s, still short of 0.25; the 16th lands on it exactly.
    for (int i = 0; i < 15; ++i) {
        world.Frame(kFrame);
    }
    EXPECT_EQ(o.log.size(), 1u);
    world.Frame(kFrame); // game time reaches 0.25
    EXPECT_EQ(o.log.back(), "after-wait");
    world.Frame(kFrame);
    EXPECT_EQ(o.log.back(), "end");
    EXPECT_EQ(world.scheduler().RoutineCount(), 0u);
}

TEST(Routines, ZeroWaitResumesNextFrameNeverTheSame) {
    World world;
    auto& o = world.CreateObject("o").AddComponent<Owner>();
    world.Frame(kFrame);
    // "begin" is logged during this call. The zero wait ends in the next frame, and the NextFrame
    // after it holds back "end" for one more.
    o.StartRoutine(o.Steps(0));
    world.Frame(kFrame);
    EXPECT_EQ(o.log, (std::vector<std::string>{"begin", "after-wait"}));
}

TEST(Routines, EndWithTheirOwner) {
    struct Case {
        const char* what;
        std::function<void(World&, GameObject&, Owner&)> act;
        bool ticksAfter;
    };
    // Only disabling the component lets the routine go on; the other three rows must end it.
    const Case cases[] = {
        {"deactivate", [](World&, GameObject& g, Owner&) { g.SetActive(false); }, false},
        {"destroy object", [](World& w, GameObject& g, Owner&) { w.Destroy(g); }, false},
        {"destroy component", [](World& w, GameObject&, Owner& o) { w.Destroy(o); }, false},
        {"disable component", [](World&, GameObject&, Owner& o) { o.SetEnabled(false); }, true},
    };
    for (const Case& c : cases) {
        World world;
        GameObject& g = world.CreateObject("g");
        auto& o = g.AddComponent<Owner>();
        o.StartRoutine(o.Forever());
        world.Frame(kFrame);
        int before = o.ticks;
        c.act(world, g, o);
        if (c.ticksAfter) {
            world.Frame(kFrame);
            EXPECT_EQ(o.ticks, before + 1) << c.what;
            continue;
        }
        // No frame has run since the action, so the routine must already be gone when the call
        // returns.
        EXPECT_EQ(world.scheduler().RoutineCount(), 0u) << c.what;
        // Only this row may go on using g and o: the other rows that reach here destroyed the
        // owner, which is freed at the end of a frame.
        if (std::string(c.what) == "deactivate") {
            // Reactivating does not bring a routine back.
            g.SetActive(true);
            world.Frame(kFrame);
            world.Frame(kFrame);
            EXPECT_EQ(o.ticks, before);
        }
    }
}

TEST(Routines, StopFromInsideTakesEffectAtTheNextWaitAndSuccessorsRun) {
    World world;
    auto& o = world.CreateObject("o").AddComponent<Owner>();
    // Both "a" and "b" are logged within this call; the frame that follows shows that "never" does
    // not come.
    o.StartRoutine(o.StopsItself());
    world.Frame(kFrame);
    EXPECT_EQ(o.log, (std::vector<std::string>{"a", "b"}));
    o.log.clear();
    o.StartRoutine(o.Successor());
    world.Frame(kFrame);
    EXPECT_EQ(o.log, (std::vector<std::string>{"first", "second"}));
}

// Ended routines hand their storage to the next ones started: an old id must stay dead
// and stopping it must not reach the routine now in its place.
TEST(Routines, AnEndedRoutinesIdStaysDeadAfterItsStorageIsReused) {
    World world;
    auto& o = world.CreateObject("o").AddComponent<Owner>();
    std::vector<RoutineId> ended;
    // Each pass starts a routine, stops it and runs a frame, which leaves ended storage for the
    // next start to take over.
    for (int i = 0; i < 3; ++i) {
        ended.push_back(o.StartRoutine(o.Forever()));
        o.StopRoutine(ended.back());
        world.Frame(kFrame);
    }
    RoutineId steps = o.StartRoutine(o.Steps(2 * kFrame));
    RoutineId forever = o.StartRoutine(o.Forever());
    for (RoutineId id : ended) {
        EXPECT_FALSE(world.scheduler().IsRunning(id));
        // Stopping a dead id must do nothing, even if a live routine now occupies the same
        // storage.
        o.StopRoutine(id);
    }
    EXPECT_TRUE(world.scheduler().IsRunning(steps));
    EXPECT_TRUE(world.scheduler().IsRunning(forever));
    // Steps needs two frames for its timed wait and a third for NextFrame; the fourth shows that
    // only Forever is left.
    for (int i = 0; i < 4; ++i) {
        world.Frame(kFrame);
    }
    EXPECT_EQ(o.log, (std::vector<std::string>{"begin", "after-wait", "end"}));
    EXPECT_FALSE(world.scheduler().IsRunning(steps));
    EXPECT_TRUE(world.scheduler().IsRunning(forever));
    EXPECT_EQ(world.scheduler().RoutineCount(), 1u);
}

TEST(Routines, CannotStartOnAnInactiveObject) {
    MemoryLogSink sink;
    World world;
    GameObject& g = world.CreateObject("g");
    auto& o = g.AddComponent<Owner>();
    g.SetActive(false);
    // Calling Forever() only creates the routine and StartRoutine would run it. The refusal
    // returns id 0, and ticks stays 0 because the body was not entered.
    EXPECT_EQ(o.StartRoutine(o.Forever()), 0u);
    EXPECT_EQ(o.ticks, 0);
    EXPECT_TRUE(sink.Contains("inactive"));
}

TEST(DelayedCalls, FireInDueOrderSurviveDeactivationAndDieWithTheOwner) {
    World world;
    GameObject& g = world.CreateObject("g");
    auto& o = g.AddComponent<Owner>();
    // Queued later-first on purpose: the log must follow the due times, not the order of the
    // Invoke calls.
    o.Invoke(&Owner::Pong, 0.5);
    o.Invoke(&Owner::Ping, 0.25);
    EXPECT_TRUE(o.IsInvoking(&Owner::Ping));
    g.SetActive(false); // still fires (decided)
    // 40 frames make 0.625 s, past both due times.
    for (int i = 0; i < 40; ++i) {
        world.Frame(kFrame);
    }
    EXPECT_EQ(o.log, (std::vector<std::string>{"ping", "pong"}));
    EXPECT_FALSE(o.IsInvoking(&Owner::Ping));

    o.log.clear();
    o.Invoke(&Owner::Ping, 0.25);
    o.Invoke(&Owner::Pong, 0.25);
    // Cancelling goes by method, so Pong stays queued although it is due at the same moment.
    o.CancelInvoke(&Owner::Ping);
    world.Frame(0.3);
    EXPECT_EQ(o.log, (std::vector<std::string>{"pong"}));

    o.Invoke(&Owner::Ping, 0.1);
    world.Destroy(g);
    world.Frame(0.3);
    world.Frame(0.3);
    EXPECT_EQ(world.scheduler().InvokeCount(), 0u);
}

TEST(DelayedCalls, RepeatingCallKeepsItsRate) {
    World world;
    auto& o = world.CreateObject("g").AddComponent<Owner>();
    o.InvokeRepeating(&Owner::Ping, 0.25, 0.25);
    // 64 frames make exactly 1 s, so the calls fall at 0.25, 0.5, 0.75 and 1.0, the last one in
    // the final frame.
    for (int i = 0; i < 64; ++i) {
        world.Frame(kFrame);
    }
    EXPECT_EQ(o.log.size(), 4u);
}

// A delayed call of a destroyed owner never runs, not even in the frame of the destroy
// (the object is freed only at its end): the call would reach a component that is gone.
TEST(DelayedCalls, NeverRunOnADestroyedOwner) {
    struct Caller : Component {
        // Points to a list in the test, which can still be read after the component has been
        // freed.
        std::vector<std::string>* out = nullptr;
        void Call() { out->push_back(gameObject().name()); }
    };
    struct Case {
        const char* what;
        std::function<void(World&, GameObject&, Caller&)> destroy;
    };
    // The last row destroys only the parent, so the call must also be dropped when its owner goes
    // as a child.
    const Case cases[] = {
        {"object", [](World& w, GameObject& g, Caller&) { w.Destroy(g); }},
        {"component", [](World& w, GameObject&, Caller& c) { w.Destroy(c); }},
        {"parent", [](World& w, GameObject& g, Caller&) { w.Destroy(*g.parent()); }},
    };
    for (const Case& c : cases) {
        World world;
        std::vector<std::string> calls;
        GameObject& parent = world.CreateObject("parent");
        GameObject& g = world.CreateObject("g", &parent);
        auto& caller = g.AddComponent<Caller>();
        caller.out = &calls;
        caller.Invoke(&Caller::Call, 0.1);
        caller.InvokeRepeating(&Caller::Call, 0.1, 0.1);
        // A frame of 1/64 s is shorter than the 0.1 s delay, so both calls are still pending when
        // the owner is destroyed.
        world.Frame(kFrame);
        c.destroy(world, g, caller);
        world.Frame(0.3); // both are due in this frame, before the object is freed
        world.Frame(0.3);
        EXPECT_TRUE(calls.empty()) << c.what;
        // The repeating call must be gone as well, not merely skipped and queued again.
        EXPECT_EQ(world.scheduler().InvokeCount(), 0u) << c.what;
    }
}

} // namespace
} // namespace cagebreak
