/*
 * Checks the full-screen ad from both ends: as something that covers a game's interface, and as
 * objects that live through a scene load without any interface at all. Each test initializes the
 * reward network, loads an ad, waits out the load delay, shows it and follows it to its end. Time
 * moves in quarter-second frames, so the countdown can be checked at exact moments.
 */
#include "ad_bench.h"

namespace cagebreak {
namespace {

using testing::AdBench;
using testing::SureAds;

TEST(AdsOverlay, BlocksTheGameUiAndCountsDownOnUnscaledTime) {
    AdBench b;
    Button& play = theme::CreateButton(*b.gameCanvas, "Play", "Play", theme::Layout::Center(Vec2(1280, 720)));
    int clicks = 0;
    play.onClick.AddListener([&] { ++clicks; });
    const Vec2 middle(640, 360);
    b.Tap(middle);
    ASSERT_EQ(clicks, 1);

    b.world.SetTimeScale(0);
    const double frozen = b.world.time().time;
    b.ads->rewardNetwork().Initialize();
    auto ad = b.ads->rewardNetwork().CreateInterstitial("unit-i");
    ad->LoadAd();
    // Five frames, just past the one-second load delay; Show needs a loaded ad.
    b.Run(1.25);
    ASSERT_TRUE(ad->Show());
    const AdOverlay* o = b.ads->overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->countdown()->text, "6");
    EXPECT_TRUE(o->root()->keptAcrossLoads());

    b.Tap(middle); // 0.5 s
    EXPECT_EQ(clicks, 1) << "the overlay is over the button";
    EXPECT_FALSE(o->skipButton()->gameObject().activeSelf());
    b.Run(1.5); // 2 s: Skip appears
    EXPECT_EQ(o->countdown()->text, "4");
    EXPECT_TRUE(o->skipButton()->gameObject().activeSelf());
    // The countdown rounds up: 2.25 s remain, shown as 3.
    b.Run(1.75);
    EXPECT_EQ(o->countdown()->text, "3") << "3.75 s into a 6 s ad";
    EXPECT_EQ(b.world.time().time, frozen);

    b.TapSkip();
    EXPECT_FALSE(b.ads->showing());
    EXPECT_EQ(b.world.FindByName("AdOverlay"), nullptr);
    b.Tap(middle);
    EXPECT_EQ(clicks, 2) << "the button works again once the ad is gone";
}

// Nobody can tap here, so the ad has to end by itself, with the reward reported before the close.
TEST(AdsOverlay, SurvivesASceneLoadAndWorksWindowless) {
    World world; // no renderer, no UI: the overlay objects exist, nothing is drawn or hit
    AdSystem& ads = InstallAds(world, SureAds());
    world.RegisterScene(0, [](World& w) { w.CreateObject("Scene"); });
    world.LoadSceneNow(0);
    std::vector<std::string> log;
    ads.rewardNetwork().Initialize();
    auto ad = ads.rewardNetwork().CreateRewardedAd("unit-r");
    ad->onUserEarnedReward.AddListener([&](const Reward& r) { log.push_back(r.type); });
    ad->onAdClosed.AddListener([&] { log.push_back("closed"); });
    ad->LoadAd();
    for (int i = 0; i < 5; ++i) {
        world.Frame(0.25);
    }
    ASSERT_TRUE(ad->Show());
    world.LoadScene(0);
    world.Frame(0.25);
    ASSERT_TRUE(ads.showing()) << "a scene load does not cut an ad short";
    EXPECT_NE(ads.overlay()->root(), nullptr);
    // 25 s outlasts both the 6 s ad and the 20 s timeout.
    for (int i = 0; i < 100; ++i) {
        world.Frame(0.25);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"coins", "closed"}));
    EXPECT_FALSE(ads.showing());
}

} // namespace
} // namespace cagebreak
