// Scenes and singletons: loading at frame end, kept objects, the newest-instance rule.

#include "platform/core/singleton.h"
#include "recorder.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::Journal;
using test::Recorder;

struct Manager : Component, Singleton<Manager> {
    Journal* j = nullptr;
    std::string name;
    void Awake() override {
        RegisterInstance(this);
        if (j) {
            j->Add(name + ":awake");
        }
    }
    void OnDestroy() override {
        UnregisterInstance(this);
        if (j) {
            j->Add(name + ":destroy");
        }
    }
};

struct Clock : Component, Singleton<Clock> {
    void Awake() override { RegisterInstance(this, SingletonReplace::DestroyComponent); }
    void OnDestroy() override { UnregisterInstance(this); }
};

struct Counter : Component {
    int ticks = 0;
    void Start() override { StartRoutine(Tick()); }
    Routine Tick() {
        for (;;) {
            co_await NextFrame{};
            ++ticks;
        }
    }
};

TEST(Scenes, LoadAtFrameEndKeepingOnlyKeptRoots) {
    Journal j;
    World world;
    world.RegisterScene(0, [&](World& w) {
        GameObject& keep = w.CreateObject("GameWide");
        keep.AddComponent<Recorder>(&j, "kept");
        keep.AddComponent<Counter>();
        w.DontDestroyOnLoad(keep);
        w.CreateObject("HomeOnly").AddComponent<Recorder>(&j, "home");
    });
    world.RegisterScene(1, [&](World& w) {
        w.CreateObject("Arena").AddComponent<Recorder>(&j, "arena");
        w.CreateObject("Second").AddComponent<Recorder>(&j, "second");
    });
    world.LoadSceneNow(0);
    EXPECT_EQ(world.activeSceneIndex(), 0);
    world.Frame(1.0 / 60);
    auto* counter = world.FindByName("GameWide")->GetComponent<Counter>();
    world.Frame(1.0 / 60);
    int ticks = counter->ticks;
    j.lines.clear();

    // The loader dies with its scene, so it reports through a variable of the test.
    struct Loader : Component {
        int* sceneRightAfterAsking = nullptr;
        void Update() override {
            world().LoadScene(1);
            *sceneRightAfterAsking = world().activeSceneIndex();
        }
    };
    int sceneRightAfterAsking = -2;
    world.FindByName("HomeOnly")->AddComponent<Loader>().sceneRightAfterAsking = &sceneRightAfterAsking;
    world.Frame(1.0 / 60); // Loader starts and asks; the load runs at the end of this frame
    EXPECT_EQ(sceneRightAfterAsking, 0);
    EXPECT_EQ(world.activeSceneIndex(), 1);
    EXPECT_EQ(world.FindByName("HomeOnly"), nullptr);
    ASSERT_NE(world.FindByName("GameWide"), nullptr);
    EXPECT_EQ(j.Count("home:destroy"), 1);
    EXPECT_EQ(j.Count("kept:destroy"), 0);
    // The new scene's creation hooks ran in scene order at the load ...
    EXPECT_LT(j.IndexOf("arena:awake"), j.IndexOf("second:awake"));
    EXPECT_EQ(j.Count("arena:start"), 0);
    world.Frame(1.0 / 60);
    // ... and its first-frame hooks at the start of the next frame.
    EXPECT_EQ(j.Count("arena:start"), 1);
    // The kept object's routine went on across the load.
    EXPECT_GT(counter->ticks, ticks + 1);
}

TEST(Scenes, UnknownSceneIsRefused) {
    MemoryLogSink sink;
    World world;
    world.LoadScene(7);
    EXPECT_FALSE(world.sceneLoadPending());
    EXPECT_TRUE(sink.Contains("no scene 7"));
}

TEST(Scenes, TimeScaleCarriesOver) {
    World world;
    world.RegisterScene(0, [](World&) {});
    world.RegisterScene(1, [](World&) {});
    world.LoadSceneNow(0);
    world.SetTimeScale(0);
    world.LoadScene(1);
    world.Frame(1.0 / 60);
    EXPECT_EQ(world.activeSceneIndex(), 1);
    EXPECT_EQ(world.time().timeScale, 0);
}

TEST(Singletons, NewestWinsAndDestroysThePreviousObject) {
    Journal j;
    World world;
    GameObject& first = world.CreateObject("first");
    auto& m1 = first.AddComponent<Manager>();
    (void)m1;
    ASSERT_EQ(Manager::Instance(), &m1);
    Handle<GameObject> firstHandle(&first);

    GameObject& second = world.CreateObject("second");
    Manager& m2 = second.AddComponent<Manager>();
    EXPECT_EQ(Manager::Instance(), &m2);
    EXPECT_FALSE(firstHandle); // destroyed at once
    world.Frame(0);            // the old one's destroy hook must not clear the new instance
    EXPECT_EQ(Manager::Instance(), &m2);

    world.Destroy(second);
    EXPECT_EQ(Manager::Instance(), nullptr); // the handle reads empty at once
    world.Frame(0);
    EXPECT_EQ(Manager::Instance(), nullptr);
}

TEST(Singletons, ClockReplacementDestroysOnlyTheComponent) {
    World world;
    GameObject& a = world.CreateObject("a");
    a.AddComponent<Clock>();
    GameObject& b = world.CreateObject("b");
    Clock& c2 = b.AddComponent<Clock>();
    Handle<GameObject> ha(&a);
    world.Frame(0);
    EXPECT_TRUE(ha);
    EXPECT_EQ(a.GetComponent<Clock>(), nullptr);
    EXPECT_EQ(Clock::Instance(), &c2);
}

TEST(Singletons, ResetWhenTheWorldGoes) {
    {
        World world;
        world.CreateObject("m").AddComponent<Manager>();
        ASSERT_NE(Manager::Instance(), nullptr);
    }
    EXPECT_EQ(Manager::Instance(), nullptr);
    EXPECT_TRUE(Manager::InstanceHandle().IsNull());
}

} // namespace
} // namespace cagebreak
