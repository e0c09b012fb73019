/*
 * Checks the video network, where one listener hears the ready, started, finished and error events
 * of two placements. Initialize starts a load for both; Show takes a ready placement, and the
 * listener hears of it in a later frame, not inside the call. When a show ends, its placement
 * loads the next ad by itself, and a failed load is tried again. VideoBench does the setup, and
 * the tests then step frames and compare the listener's whole log.
 */
#include "ad_bench.h"

namespace cagebreak {
namespace {

using testing::AdBench;
using testing::SureAds;
using testing::VideoLog;
using Log = std::vector<std::string>;

struct VideoBench : AdBench {
    // The listener is added before Initialize, so it misses nothing. With initialize set, the run
    // passes the load delay and the two ready lines are cleared: a test then starts with both
    // placements ready and an empty log.
    explicit VideoBench(const AdSettings& s = SureAds(), bool initialize = true) : AdBench(s) {
        listener = &world.CreateObject("VideoAds").AddComponent<VideoLog>();
        net().AddListener(*listener);
        if (initialize) {
            // Test mode is off, so the fill rate in the settings counts.
            net().Initialize("game-1", false);
            Run(1.25);
            listener->log.clear();
        }
    }
    VideoAdNetwork& net() { return ads->videoNetwork(); }
    // Owned by its object in the world; this pointer holds only while that object lives.
    VideoLog* listener = nullptr;
};

TEST(AdsVideoNetwork, InitializeLoadsBothPlacements) {
    VideoBench b(SureAds(), false);
    VideoAdNetwork& net = b.net();
    EXPECT_FALSE(net.IsReady(kVideoPlacement));
    net.Show(kVideoPlacement);
    EXPECT_TRUE(b.listener->log.empty()) << "never inside the call";
    b.Frame();
    EXPECT_EQ(b.listener->log, Log{"error:Show video: not initialized"});
    b.listener->log.clear();

    // An empty id leaves the network uninitialized, so the next call with a real id is still
    // accepted. Its error is queued and heads the log checked below.
    net.Initialize("", false);
    EXPECT_FALSE(net.initialized());
    net.Initialize("game-1", true);
    EXPECT_TRUE(net.initialized());
    EXPECT_TRUE(net.testMode());
    EXPECT_EQ(net.gameId(), "game-1");
    b.Run(1);
    EXPECT_FALSE(net.IsReady(kVideoPlacement)) << "not before the load delay";
    b.Frame();
    EXPECT_EQ(b.listener->log, (Log{"error:Initialize: empty game id", "ready:rewardedVideo", "ready:video"}));
    EXPECT_TRUE(net.IsReady(kVideoPlacement));
    EXPECT_TRUE(net.IsReady(kRewardedVideoPlacement));
    // An unknown name is simply not ready.
    EXPECT_FALSE(net.IsReady("banner"));

    net.Initialize("game-2", false);
    EXPECT_EQ(net.gameId(), "game-1") << "a second initialise is ignored";
}

TEST(AdsVideoNetwork, AFailedLoadIsAnErrorAndIsRetried) {
    AdSettings s = SureAds();
    s.fillRate = 0;
    VideoBench b(s, false);
    b.net().Initialize("game-1", false); // not test mode: fill rate 0 never fills
    b.Run(1.25);
    EXPECT_EQ(b.listener->log, (Log{"error:No fill for placement rewardedVideo", "error:No fill for placement video"}));
    EXPECT_FALSE(b.net().IsReady(kVideoPlacement));
    b.Run(3.25); // retry delay 2 + load delay 1
    // 1.25 + 3.25 = 4.5 seconds hold two tries for each of the two placements, hence 4 errors.
    EXPECT_EQ(b.listener->log.size(), 4u);
}

TEST(AdsVideoNetwork, EveryShowStartsThenEndsOnce) {
    struct Case {
        const char* name;
        const char* placement;
        void (*act)(AdBench&);
        double timeout, showFailureRate;
        const char* ending;
    };
    // What counts is whether the ad had played its 6 seconds. Left open until the time-out of 20
    // it is still Finished, but cut off by a time-out of 4 it is Failed.
    const Case cases[] = {
        {"skipped", kVideoPlacement, [](AdBench& b) { b.Run(2.25), b.TapSkip(); }, 20, 0, "finished:video:Skipped"},
        {"watched and closed", kVideoPlacement, [](AdBench& b) { b.Run(6.25), b.TapClose(); }, 20, 0,
         "finished:video:Finished"},
        {"watched, never closed", kRewardedVideoPlacement, [](AdBench& b) { b.Run(20.5); }, 20, 0,
         "finished:rewardedVideo:Finished"},
        {"timed out while playing", kRewardedVideoPlacement, [](AdBench& b) { b.Run(4.5); }, 4, 0,
         "finished:rewardedVideo:Failed"},
        {"broke off", kVideoPlacement,
         [](AdBench& b) {
             // The moment of the break is not fixed, so this steps until the screen is free. The
             // limit of 24 frames keeps a show that never breaks off from looping forever; the
             // check after act then fails.
             for (int i = 0; i < 24 && b.ads->showing(); ++i) {
                 b.Frame();
             }
         },
         20, 1, "finished:video:Failed"},
        {"overlay removed", kVideoPlacement, [](AdBench& b) { b.world.Destroy(*b.ads->overlay()->root()), b.Frame(); },
         20, 0, "finished:video:Failed"},
    };
    for (const Case& c : cases) {
        AdSettings s = SureAds();
        s.timeout = c.timeout;
        s.showFailureRate = c.showFailureRate;
        VideoBench b(s);
        b.world.SetTimeScale(0);
        const std::string p = c.placement;
        ASSERT_TRUE(b.net().IsReady(p)) << c.name;
        b.net().Show(p);
        // Readiness is lost inside the call, while "started" waits for the next frame.
        EXPECT_FALSE(b.net().IsReady(p)) << c.name;
        EXPECT_TRUE(b.listener->log.empty()) << c.name;
        b.Frame();
        EXPECT_EQ(b.listener->log, Log{"started:" + p}) << c.name;
        c.act(b);
        b.Frame();
        EXPECT_FALSE(b.ads->showing()) << c.name;
        // Must stop the test on failure, because the next line reads the second entry.
        ASSERT_EQ(b.listener->log.size(), 2u) << c.name;
        EXPECT_EQ(b.listener->log[1], c.ending) << c.name;
        // The placement loads its next ad; nothing else about this show arrives.
        b.Run(30);
        // Only the placement shown reports ready again; the other one kept its ad.
        EXPECT_EQ(b.listener->log, (Log{"started:" + p, c.ending, "ready:" + p})) << c.name;
        EXPECT_TRUE(b.net().IsReady(p)) << c.name;
    }
}

TEST(AdsVideoNetwork, AShowThatCannotStartIsOneError) {
    VideoBench b;
    b.net().Show("banner");
    b.Frame();
    b.net().Show(kVideoPlacement);
    EXPECT_FALSE(b.net().IsReady(kRewardedVideoPlacement)) << "one ad on screen at a time";
    b.net().Show(kRewardedVideoPlacement);
    // This placement is both not ready and on screen. The error names the first, so readiness is
    // checked before the screen.
    b.net().Show(kVideoPlacement);
    b.Frame();
    // The three calls made without a frame between them are answered in the order they were made.
    EXPECT_EQ(b.listener->log,
              (Log{"error:Show: unknown placement banner", "started:video",
                   "error:Show rewardedVideo: another ad is on screen", "error:Show: placement video is not ready"}));
}

TEST(AdsVideoNetwork, OneListenerAtMostAndNoneOnceDestroyed) {
    VideoBench b;
    VideoLog& second = b.world.CreateObject("Next").AddComponent<VideoLog>();
    // The second listener dies with its object below, so its lines are also kept here, where they
    // can be read afterwards.
    auto heard = std::make_shared<std::vector<std::string>>();
    second.kept = heard;
    b.net().AddListener(second); // replaces the first
    b.net().RemoveListener(*b.listener);
    EXPECT_TRUE(b.net().hasListener()) << "removing a listener that is not current does nothing";
    b.net().Show(kVideoPlacement);
    b.Frame();
    EXPECT_TRUE(b.listener->log.empty());
    EXPECT_EQ(second.log, Log{"started:video"});

    // The listener goes mid-show: the show still ends by its time-out, unheard (the
    // first listener, still alive, hears nothing either).
    b.world.Destroy(second.gameObject());
    EXPECT_FALSE(b.net().hasListener());
    b.Run(25);
    EXPECT_FALSE(b.ads->showing());
    EXPECT_EQ(*heard, Log{"started:video"});
    EXPECT_TRUE(b.listener->log.empty());

    // A listener added afterwards hears only what happens from then on.
    VideoLog& third = b.world.CreateObject("Third").AddComponent<VideoLog>();
    b.net().AddListener(third);
    b.Run(5);
    // A new listener is not told again of events from before it was added.
    EXPECT_TRUE(third.log.empty());
    b.net().RemoveListener(third);
    // With no listener at all a show must still run to its end without calling anyone, including
    // the two removed earlier.
    b.net().Show(kVideoPlacement);
    b.Run(25);
    EXPECT_TRUE(third.log.empty());
    EXPECT_TRUE(b.listener->log.empty());
}

} // namespace
} // namespace cagebreak
