// The second network's manager: the interstitial that freezes game time, the rewarded
// video that pays 3 diamonds within the daily limit, and what survives its destruction.

#include "home_ads_fixture.h"
#include "match/coin_end_game.h"
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace cagebreak {
namespace {

using test::HomeAds;
using test::HomeAdSettings;

// Preference key of the day's view count. Tests seed it to stand at a chosen count and read it
// back to see that a paid view was recorded.
constexpr const char* kCount = "NumberAdsOnDay";

// A home scene whose video manager has had its first frame and whose placements are ready.
struct VideoHome : HomeAds {
    // One second is enough for the manager's first frame and for the placements to become ready.
    // Tests that need them not ready use HomeAds and MakeVideo directly instead.
    explicit VideoHome(const AdSettings& s = HomeAdSettings()) : HomeAds(s) {
        video = &MakeVideo();
        Run(1.0);
    }
    // Not owned. The pointer goes stale once the manager's object is destroyed, so a test that
    // destroys or replaces the manager must not use it afterwards.
    VideoAdsManager* video = nullptr;
};

TEST(VideoAdsManager, AnInterstitialFreezesGameTimeUntilItEndsHoweverItEnds) {
    struct Case {
        const char* name;
        double showFailureRate;
        std::function<void(HomeAds&)> end;
    };
    // The times add to the one second already run in the loop: the close tap comes about 7.5 s
    // into the ad, the skip tap at about 3.5 s, and the last case waits about 22 s without
    // touching anything.
    const Case cases[] = {
        {"closed", 0, [](HomeAds& h) { h.Run(6.5), h.TapClose(); }},
        {"skipped", 0, [](HomeAds& h) { h.Run(2.5), h.TapSkip(); }},
        {"breaks off", 1, [](HomeAds& h) { h.Run(7.0); }},
        {"never closed (times out)", 0, [](HomeAds& h) { h.Run(21.0); }},
    };
    for (const Case& c : cases) {
        AdSettings s = HomeAdSettings();
        // A rate of 1 makes the show fail after it has begun: the ad still appears, as the
        // assertion below requires for this case too, and then ends by itself.
        s.showFailureRate = c.showFailureRate;
        VideoHome h(s);
        h.video->PlayInterAd();
        ASSERT_TRUE(h.Showing()) << c.name;
        EXPECT_EQ(h.TimeScale(), 0) << c.name;
        // Compared for exact equality below, because with a time scale of 0 each frame adds
        // nothing at all to game time.
        const double frozenAt = h.world.time().time;
        h.Run(1.0);
        EXPECT_EQ(h.world.time().time, frozenAt) << c.name << ": game time stands still while it plays";
        c.end(h);
        // Half a second lets the end of the ad reach the manager and then lets game time move on,
        // without which the last check of the loop could not hold.
        h.Run(0.5);
        EXPECT_FALSE(h.Showing()) << c.name;
        EXPECT_EQ(h.TimeScale(), 1) << c.name;
        EXPECT_FALSE(h.video->pausing()) << c.name;
        EXPECT_GT(h.world.time().time, frozenAt) << c.name;
    }
}

TEST(VideoAdsManager, NoInterstitialReadyFreezesNothing) {
    struct Case {
        const char* name;
        bool initialise;
        double runFirst;
    };
    // The second case waits 3 s, longer than the 1 s VideoHome needs to have its ads ready, so
    // there it is the missing initialisation and not the wait that leaves nothing to show.
    for (Case c : {Case{"placements still loading", true, 0.25}, Case{"network never initialised", false, 3.0}}) {
        HomeAds h;
        VideoAdsManager& v = h.MakeVideo();
        // Set before the first Run, because the manager asks for its loads in its first frame.
        v.isTargetPlayeStore = c.initialise;
        h.Run(c.runFirst);
        v.PlayInterAd();
        h.Frame();
        EXPECT_FALSE(h.Showing()) << c.name;
        EXPECT_EQ(h.TimeScale(), 1) << c.name;
        EXPECT_FALSE(v.pausing()) << c.name;
    }
}

TEST(VideoAdsManager, AnErrorWhileAnInterstitialPausesTheGameUnpausesIt) {
    VideoHome h;
    h.video->PlayInterAd();
    ASSERT_EQ(h.TimeScale(), 0);
    // The network reports the refused show to its listener, the manager, which answers an error by
    // restoring the time scale. Hence the unusual end state below: an ad on screen and the game
    // running.
    h.ads->videoNetwork().Show(kRewardedVideoPlacement); // another ad is on screen: an error
    h.Run(0.5);
    EXPECT_TRUE(h.Showing()) << "the interstitial plays on";
    EXPECT_EQ(h.TimeScale(), 1);
}

// The arena's coin panel, wired by the manager: due 1 s (game time) after the ad was
// asked for, so it opens a second after the ad ends.
TEST(VideoAdsManager, TheEndOfMatchCoinPanelOpensASecondAfterTheInterstitialEnds) {
    VideoHome h;
    h.gm->showAds = "2";
    h.gm->user.remove_ads = "0";
    GameObject& panel = h.world.CreateObject("CoinPanel");
    // Starts hidden, so that finding it active later can only mean the delay ran out.
    panel.SetActive(false);
    auto& coins = h.world.CreateObject("CoinEndGame").AddComponent<CoinEndGame>();
    coins.txtCoin = Handle<Text>(&h.world.CreateObject("Coins", &panel).AddComponent<Text>("0"));
    coins.coinPanel = Handle<GameObject>(&panel);
    h.Frame();
    coins.CoinEndGameActive();
    ASSERT_TRUE(h.Showing()) << "the panel took the manager's interstitial";
    // Far longer than the panel's one-second delay: if the delay ran on real time, the panel would
    // already be open here.
    h.Run(6.5);
    EXPECT_FALSE(panel.activeSelf()) << "frozen: not due while the ad plays";
    h.TapClose();
    // Half a second of game time since the close is short of the one second due; the next run
    // brings it to 1.5 s and the panel opens.
    h.Run(0.5);
    EXPECT_FALSE(panel.activeSelf());
    h.Run(1.0);
    EXPECT_TRUE(panel.activeSelf());
}

TEST(VideoAdsManager, ARewardedVideoPaysThreeDiamondsOncePerFinishedView) {
    struct Case {
        const char* name;
        double showFailureRate;
        std::function<void(HomeAds&)> end;
        int paid;
    };
    // The failing view runs for the same 21 s as the one played through, so only the failure can
    // account for the missing pay.
    const Case cases[] = {
        {"closed", 0, [](HomeAds& h) { h.Run(6.5), h.TapClose(); }, 3},
        {"played through, never closed", 0, [](HomeAds& h) { h.Run(21.0); }, 3},
        {"breaks off", 1, [](HomeAds& h) { h.Run(21.0); }, 0},
    };
    for (const Case& c : cases) {
        AdSettings s = HomeAdSettings();
        s.showFailureRate = c.showFailureRate;
        VideoHome h(s);
        const int before = h.gm->user.diamond;
        h.video->_PlayRewardedVideoAd();
        ASSERT_TRUE(h.Showing()) << c.name;
        EXPECT_EQ(h.TimeScale(), 1) << c.name << ": the rewarded video does not pause";
        c.end(h);
        // Three more seconds give a second payment for the same view time to show up; it would
        // make the difference 6 instead of 3.
        h.Run(3.0);
        EXPECT_FALSE(h.Showing()) << c.name;
        EXPECT_EQ(h.gm->user.diamond - before, c.paid) << c.name;
        // The count goes up by one per paid view, not per diamond, and the store and the manager's
        // own field must agree. A view that breaks off uses up none of the daily limit.
        EXPECT_EQ(h.prefs->GetInt(kCount), c.paid > 0 ? 1 : 0) << c.name;
        EXPECT_EQ(h.video->numberAds, c.paid > 0 ? 1 : 0) << c.name;
    }
}

TEST(VideoAdsManager, SecondViewPaysAgainAndCountsOnFromTheStore) {
    VideoHome h;
    // Stored after the manager has started, so the final 4 (2 + 2 views) is reached only if the
    // manager reads the store when a view happens and not just at start.
    h.prefs->SetInt(kCount, 2);
    const int before = h.gm->user.diamond;
    for (int view = 0; view < 2; ++view) {
        h.video->_PlayRewardedVideoAd();
        h.Run(6.5);
        h.TapClose();
        // Time for the payment to arrive and for the next video to be ready before the loop asks
        // again.
        h.Run(1.0);
    }
    EXPECT_EQ(h.gm->user.diamond - before, 6);
    EXPECT_EQ(h.prefs->GetInt(kCount), 4);
}

TEST(VideoAdsManager, TheDailyLimitOpensTheLimitPanelInsteadOfAnAd) {
    struct Case {
        const char* name;
        std::function<void(Preferences&)> store;
        int maxAdsPerDay;
        bool shown;
        const char* logged;
    };
    // The expectations fit a test of stored count greater than limit: 5 > 5 is false, so a sixth
    // view still plays, and 0 > 0 lets one through at limit 0. An unusable stored value is logged
    // and does not block the ad, while a limit of -1 is logged and blocks even the first view.
    const Case cases[] = {
        {"nothing stored", [](Preferences&) {}, 5, true, nullptr},
        {"5 of 5: one more", [](Preferences& p) { p.SetInt(kCount, 5); }, 5, true, nullptr},
        {"6 of 5: the limit", [](Preferences& p) { p.SetInt(kCount, 6); }, 5, false, nullptr},
        {"limit 0, none yet", [](Preferences&) {}, 0, true, nullptr},
        {"text stored", [](Preferences& p) { p.SetString(kCount, "many"); }, 5, true, "is not a number"},
        {"negative stored", [](Preferences& p) { p.SetInt(kCount, -4); }, 5, true, "is -4"},
        {"negative limit", [](Preferences&) {}, -1, false, "max_ads_per_day is -1"},
    };
    for (const Case& c : cases) {
        VideoHome h;
        c.store(*h.prefs);
        h.gm->maxAdsPerDay = c.maxAdsPerDay;
        h.video->_PlayRewardedVideoAd();
        h.Frame();
        EXPECT_EQ(h.Showing(), c.shown) << c.name;
        // One or the other: a request ends in an ad or in one limit panel, not both and not
        // neither.
        EXPECT_EQ(h.limitPanels, c.shown ? 0 : 1) << c.name;
        if (c.logged != nullptr) {
            EXPECT_TRUE(h.logs.Contains(c.logged)) << c.name;
        }
    }
}

TEST(VideoAdsManager, NoRewardedVideoReadyOpensTheLimitPanel) {
    HomeAds h;
    // Built by hand because VideoHome's one-second run would already have made the video ready.
    VideoAdsManager& v = h.MakeVideo();
    h.Frame(); // first frame: loads asked for, not yet answered
    v._PlayRewardedVideoAd();
    h.Frame();
    EXPECT_FALSE(h.Showing());
    EXPECT_EQ(h.limitPanels, 1);
}

TEST(VideoAdsManager, DestroyedMidShowItHearsNothingAndLeavesTheGameRunning) {
    struct Case {
        const char* name;
        bool interstitial;
    };
    for (Case c : {Case{"interstitial", true}, Case{"rewarded video", false}}) {
        VideoHome h;
        const int before = h.gm->user.diamond;
        c.interstitial ? h.video->PlayInterAd() : h.video->_PlayRewardedVideoAd();
        ASSERT_TRUE(h.Showing()) << c.name;
        h.world.Destroy(h.video->gameObject());
        h.Frame();
        EXPECT_EQ(VideoAdsManager::Instance(), nullptr) << c.name;
        EXPECT_FALSE(h.ads->videoNetwork().hasListener()) << c.name;
        EXPECT_EQ(h.TimeScale(), 1) << c.name << ": not left frozen with nobody to unfreeze it";
        // The ad outlives the manager, so it is played through and closed here to show that its
        // end neither pays nor counts a view.
        h.Run(6.5);
        h.TapClose();
        h.Run(1.0);
        EXPECT_FALSE(h.Showing()) << c.name;
        EXPECT_EQ(h.gm->user.diamond, before) << c.name;
        // Asks for the key and not its value, so that even a stored 0 would be noticed.
        EXPECT_FALSE(h.prefs->HasKey(kCount)) << c.name;
    }
}

TEST(VideoAdsManager, TheNewestInstanceTakesOverTheNetworkAndTheOldObjectGoes) {
    VideoHome h;
    // A handle reads as null once its object is gone, which the raw pointer in the fixture cannot
    // show.
    Handle<GameObject> first(&h.video->gameObject());
    VideoAdsManager& second = h.MakeVideo();
    h.Run(1.0);
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(VideoAdsManager::Instance(), &second);
    const int before = h.gm->user.diamond;
    second._PlayRewardedVideoAd();
    h.Run(6.5);
    h.TapClose();
    h.Run(1.0);
    // If the first manager were still listening as well, the same view would pay twice and the
    // difference would be 6.
    EXPECT_EQ(h.gm->user.diamond - before, 3) << "paid once, by the listener now in charge";
}

} // namespace
} // namespace cagebreak
