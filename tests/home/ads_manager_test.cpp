// The first network's manager: the rewarded ad that pays coins and is replaced after
// closing, and the interstitial that opens the coin panel and is replaced after closing
// or failing to load.

#include "home_ads_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cagebreak {
namespace {

using test::HomeAds;
using test::HomeAdSettings;

// No ad ever fills.
AdSettings NoFill() {
    AdSettings s = HomeAdSettings();
    // The fixture's settings use test ads, which always fill, so test mode has to be off for the
    // zero fill rate to count.
    s.testMode = false;
    s.fillRate = 0;
    return s;
}

// Adds the manager to the bench and writes its status reports into one list, which lets a test
// compare the whole sequence, including reports that should not have come.
struct AdsHome : HomeAds {
    explicit AdsHome(const AdSettings& s = HomeAdSettings()) : HomeAds(s) {
        manager = &MakeAds();
        // Connected before the first second runs, so the report of the first load is recorded too.
        // A message is joined to its status: "False" with "No fill" becomes "False: No fill".
        manager->onStatus = [this](const std::string& status, const std::string& message) {
            statuses.push_back(message.empty() ? status : status + ": " + message);
        };
        // Longer than the 0.5 second load delay, so the first ads have loaded or failed before the
        // test body starts.
        Run(1.0);
    }
    AdsManager* manager = nullptr;
    std::vector<std::string> statuses;
};

TEST(AdsManager, TheRewardedAdPaysCoinPerAdsCoinsOnceAndIsReplacedAfterClosing) {
    AdsHome h;
    h.gm->diamondPerAds = 40;
    const int coins = h.gm->user.coin;
    const int diamonds = h.gm->user.diamond;
    // A weak pointer does not keep the ad alive, so finding it expired later proves that the
    // manager let go of the old ad.
    std::weak_ptr<RewardedAd> first = h.manager->rewardedAd;
    h.manager->UserChoseToWatchAd();
    h.Run(6.5);
    h.TapClose();
    h.Run(1.0);
    EXPECT_EQ(h.gm->user.coin - coins, 40) << "coins, not diamonds, and not the network's own amount";
    EXPECT_EQ(h.gm->user.diamond, diamonds);
    EXPECT_TRUE(h.logs.Contains("HandleRewardedAdRewarded event received for 10 coins"));
    EXPECT_TRUE(h.logs.Contains("HandleRewardedAdClosed event received"));
    EXPECT_TRUE(first.expired());
    ASSERT_TRUE(h.manager->rewardedAd);
    EXPECT_TRUE(h.manager->rewardedAd->IsLoaded()) << "the next one is loaded";
    // The first load, the show, then the load of the replacement; a second payout or another
    // request would not fit this list.
    EXPECT_EQ(h.statuses, (std::vector<std::string>{"Loaded", "Show", "Loaded"}));
}

TEST(AdsManager, WatchingWithNoAdLoadedReportsNotAndShowsNothing) {
    struct Case {
        const char* name;
        AdSettings settings;
        std::vector<std::string> statuses;
    };
    const Case cases[] = {
        {"no fill", NoFill(), {"False: No fill", "Not"}},
        {"another ad on screen", HomeAdSettings(), {"Loaded", "Not"}},
    };
    for (const Case& c : cases) {
        AdsHome h(c.settings);
        // Picks the second row. There the rewarded ad has loaded, but the interstitial already
        // holds the screen, so the answer is still "Not".
        if (c.settings.fillRate > 0) {
            h.manager->ShowInterAds();
            ASSERT_TRUE(h.Showing()) << c.name;
        }
        const int coins = h.gm->user.coin;
        h.manager->UserChoseToWatchAd();
        // Long enough for many load delays of 0.5 seconds, so a repeated request would have added
        // a status.
        h.Run(25.0);
        EXPECT_EQ(h.statuses, c.statuses) << c.name << ": a failed rewarded ad is not asked for again";
        EXPECT_EQ(h.gm->user.coin, coins) << c.name;
    }
}

TEST(AdsManager, TheInterstitialOpensTheCoinPanelAndIsReplacedAfterClosingOrFailing) {
    struct Case {
        const char* name;
        AdSettings settings;
        const char* logged;
    };
    const Case cases[] = {
        {"closed", HomeAdSettings(), "HandleAdClosed event received"},
        {"failed to load", NoFill(), "HandleFailedToReceiveAd event received with message: No fill"},
    };
    for (const Case& c : cases) {
        // Uses HomeAds and not AdsHome, whose constructor runs a full second: by then a first
        // interstitial that fails to load would be over before the test could hold on to it.
        HomeAds h(c.settings);
        AdsManager& a = h.MakeAds();
        h.Frame();
        std::weak_ptr<InterstitialAd> first = a.interstitial;
        const bool fills = c.settings.fillRate > 0;
        h.Run(1.0);
        if (fills) {
            EXPECT_EQ(h.coinPanels, 0) << c.name << ": loading opens nothing";
            a.ShowInterAds();
            h.Run(2.5);
            h.TapSkip();
        }
        // One frame is far shorter than the load delay, so after a close the replacement is still
        // found in the Loading state.
        h.Frame();
        EXPECT_EQ(h.coinPanels, 1) << c.name;
        EXPECT_TRUE(h.logs.Contains(c.logged)) << c.name;
        EXPECT_TRUE(first.expired()) << c.name << ": the old one is destroyed";
        ASSERT_TRUE(a.interstitial) << c.name;
        EXPECT_EQ(a.interstitial->state(), AdState::Loading) << c.name << ": a new one is asked for";
    }
}

TEST(AdsManager, DestroyedMidShowItPaysNothingAndLoadsNothing) {
    AdsHome h;
    const int coins = h.gm->user.coin;
    h.manager->UserChoseToWatchAd();
    ASSERT_TRUE(h.Showing());
    // The overlay is still up after this, so the ad can play on and be closed with no manager left
    // to hear of it. Neither the payout nor the log line of the close may then appear.
    h.world.Destroy(h.manager->gameObject());
    h.Frame();
    EXPECT_EQ(AdsManager::Instance(), nullptr);
    h.Run(6.5);
    h.TapClose();
    h.Run(2.0);
    EXPECT_FALSE(h.Showing());
    EXPECT_EQ(h.gm->user.coin, coins);
    EXPECT_FALSE(h.logs.Contains("HandleRewardedAdClosed event received"));
}

TEST(AdsManager, ABadCoinPerAdsIsLoggedAndPaysNothing) {
    AdsHome h;
    // Added as it stands, this would take 25 coins from the player, so the balance must stay
    // unchanged and the value must be logged.
    h.gm->diamondPerAds = -25;
    const int coins = h.gm->user.coin;
    h.manager->UserChoseToWatchAd();
    h.Run(6.5);
    h.TapClose();
    h.Run(1.0);
    EXPECT_EQ(h.gm->user.coin, coins);
    EXPECT_TRUE(h.logs.Contains("coin_per_ads is -25"));
}

} // namespace
} // namespace cagebreak
