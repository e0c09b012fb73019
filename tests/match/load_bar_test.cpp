// The loading overlay: a bar of varying speed, then the match or the first match's tutorial.

#include "arena_fixture.h"
#include "match/load_bar_controller.h"

#include <gtest/gtest.h>

#include <set>

namespace cagebreak {
namespace {

using test::ArenaFixture;

// What Load saw at the moment the overlay disappeared. These are plain copies because the fixture
// is destroyed when Load returns. framesToHide stays -1 if the overlay was still showing after 6
// s, which the tests catch with ASSERT_GT.
struct LoadingRun {
    int framesToHide = -1;
    bool tutorial = false;
    bool started = false;
    double timeScale = 1;
};

LoadingRun Load(int matchs, uint64_t seed) {
    ArenaFixture f(150, seed);
    f.gm->user.matchs = matchs;
    // Declared outside the scene builder, which captures it by reference and fills it in during
    // LoadSceneNow.
    Handle<GameObject> overlay;
    f.world.RegisterScene(1, [&](World& w) {
        GameObject& o = w.CreateObject("Loading");
        GameObject& bar = w.CreateObject("Bar", &o);
        auto& fill = bar.AddComponent<Image>();
        w.CreateObject("Loader").AddComponent<LoadBarController>().fill = Handle<Image>(&fill);
        overlay = Handle<GameObject>(&o);
    });
    f.world.LoadSceneNow(1);
    LoadingRun r;
    // At most 384 frames of 1/64 s, a step that binary floating point holds exactly. The loop ends
    // on the first frame that finds the overlay hidden.
    for (int i = 0; i < 64 * 6 && r.framesToHide < 0; ++i) {
        f.world.Frame(1.0 / 64);
        if (!overlay->activeSelf()) {
            r.framesToHide = i + 1;
        }
    }
    // No further frame runs before these reads, so the tutorial or the match has to be there as
    // soon as the overlay goes.
    r.tutorial = f.hud->tutorialPanel->activeSelf();
    r.started = f.arena->gameStarted();
    r.timeScale = f.world.time().timeScale;
    return r;
}

TEST(LoadBar, FirstMatchStopsAtTheTutorialFrozenLaterMatchesStartAtOnce) {
    LoadingRun first = Load(1, 1);
    ASSERT_GT(first.framesToHide, 0);
    EXPECT_TRUE(first.tutorial);
    EXPECT_FALSE(first.started);
    EXPECT_EQ(first.timeScale, 0);

    LoadingRun later = Load(2, 1);
    ASSERT_GT(later.framesToHide, 0);
    EXPECT_FALSE(later.tutorial);
    EXPECT_TRUE(later.started);
    EXPECT_EQ(later.timeScale, 1);
}

TEST(LoadBar, TakesAVaryingFewSeconds) {
    std::set<int> durations;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        LoadingRun r = Load(5, seed);
        ASSERT_GT(r.framesToHide, 0) << seed;
        EXPECT_GT(r.framesToHide, 64 / 2) << seed; // more than half a second
        EXPECT_LT(r.framesToHide, 64 * 4) << seed;
        durations.insert(r.framesToHide);
    }
    // Only the seed differs between the six runs, so at least three different durations show that
    // the speed really varies.
    EXPECT_GT(durations.size(), 2u);
}

TEST(Tutorial, OkUnfreezesHidesAndStartsOnce) {
    ArenaFixture f;
    f.hud->tutorialPanel->SetActive(true);
    f.world.SetTimeScale(0);
    f.arena->_OKTutorial();
    f.arena->_OKTutorial(); // a double click
    EXPECT_EQ(f.world.time().timeScale, 1);
    EXPECT_FALSE(f.hud->tutorialPanel->activeSelf());
    // A second start would add another hero to the 12.
    EXPECT_EQ(f.world.FindObjectsOfType<Character>().size(), 12u);
}

} // namespace
} // namespace cagebreak
