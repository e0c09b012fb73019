/*
 * Drives rewarded and interstitial ads through load, show, close and destroy. The tests build an
 * AdBench from AdSettings, initialize its network, create an ad and step time by hand with Run and
 * Frame, so an answer arrives only as the bench is stepped. AdLog turns the ad's events into
 * strings, and comparing the whole list catches missing, extra and misordered events alike. A show
 * needs a finished load, so the show tests load, wait and often clear the log before calling Show.
 */
#include "ad_bench.h"

namespace cagebreak {
namespace {

using testing::AdBench;
using testing::AdOwner;
using testing::SureAds;

// Records every handler of one ad unit, in order.
struct AdLog {
    std::vector<std::string> log;
    // The listeners capture this, so the log must not be copied or moved after Watch. With an
    // owner given, they are tied to that component and leave when it is destroyed.
    void Watch(FullScreenAd& ad, Component* owner = nullptr) {
        auto add = [&](auto& event, auto fn) {
            if (owner != nullptr) {
                event.AddListener(*owner, fn);
            } else {
                event.AddListener(fn);
            }
        };
        add(ad.onAdLoaded, [this] { log.push_back("loaded"); });
        add(ad.onAdFailedToLoad, [this](const AdError& e) { log.push_back("failed:" + e.message); });
        add(ad.onAdClosed, [this] { log.push_back("closed"); });
        // For an interstitial the cast gives null and only the three common events are logged. A
        // reward of 25 coins is logged as "earned:25 coins".
        if (auto* r = dynamic_cast<RewardedAd*>(&ad)) {
            add(r->onUserEarnedReward,
                [this](const Reward& w) { log.push_back("earned:" + std::to_string(w.amount) + " " + w.type); });
        }
    }
};

TEST(AdsRewardNetwork, LoadAnswersAfterTheDelayPerFillAndFailureSettings) {
    struct Case {
        const char* name;
        double fill, failure;
        bool testMode, initialize;
        const char* answer;
    };
    // The rates are 0 or 1, so no random draw can change the expected answer.
    const Case cases[] = {
        {"filled", 1, 0, false, true, "loaded"},
        {"no fill", 0, 0, false, true, "failed:No fill"},
        {"network error beats fill", 1, 1, false, true, "failed:Network error"},
        {"test ads always fill", 0, 0, true, true, "loaded"},
        {"not initialized", 1, 0, false, false, "failed:Ad network not initialized"},
    };
    for (const Case& c : cases) {
        AdSettings s = SureAds();
        s.fillRate = c.fill;
        s.failureRate = c.failure;
        s.testMode = c.testMode;
        s.loadDelay = 1;
        AdBench b(s);
        b.world.SetTimeScale(0); // loads run on unscaled time
        RewardAdNetwork& net = b.ads->rewardNetwork();
        if (c.initialize) {
            net.Initialize();
        }
        auto ad = net.CreateRewardedAd("unit-r");
        AdLog l;
        l.Watch(*ad);
        ad->LoadAd();
        // The state changes inside the call, even when the network is not initialized; that error
        // comes after the delay like any other answer.
        EXPECT_EQ(ad->state(), AdState::Loading) << c.name;
        b.Run(1.0); // the answer is drawn in the frame the delay is up, heard in the next
        EXPECT_TRUE(l.log.empty()) << c.name;
        EXPECT_FALSE(ad->IsLoaded()) << c.name;
        b.Frame();
        EXPECT_EQ(l.log, std::vector<std::string>{c.answer}) << c.name;
        EXPECT_EQ(ad->IsLoaded(), std::string(c.answer) == "loaded") << c.name;
        // Three times the load delay, so a second answer to the same load would show up.
        b.Run(3);
        EXPECT_EQ(l.log.size(), 1u) << c.name << ": one answer per load";
    }
}

// Outcomes of 30 loads in a row, one after the other.
std::string LoadOutcomes(uint64_t seed) {
    AdSettings s = SureAds();
    s.fillRate = 0.5;
    s.failureRate = 0.2;
    AdBench b(s, seed);
    b.ads->rewardNetwork().Initialize();
    std::string out;
    for (int i = 0; i < 30; ++i) {
        auto ad = b.ads->rewardNetwork().CreateInterstitial("unit-i");
        ad->onAdLoaded.AddListener([&] { out += 'L'; });
        ad->onAdFailedToLoad.AddListener([&](const AdError& e) { out += e.message == "No fill" ? 'n' : 'e'; });
        ad->LoadAd();
        // Runs until the answer is in, because the ad dies at the end of this pass and a late
        // answer would leave its letter out.
        b.Run(1.5);
    }
    return out;
}

TEST(AdsRewardNetwork, TheSameSeedGivesTheSameOutcomes) {
    const std::string a = LoadOutcomes(7);
    // Without this, two empty strings would pass as the same outcome.
    ASSERT_EQ(a.size(), 30u);
    EXPECT_EQ(a, LoadOutcomes(7));
    EXPECT_NE(a, LoadOutcomes(8));
    // At a failure rate of 0.2, the chance of 30 loads without a network error is 0.8 to the power
    // 30, about 0.1 percent. The seed is fixed, so the result does not vary from run to run.
    for (char k : {'L', 'n', 'e'}) {
        EXPECT_NE(a.find(k), std::string::npos) << "rates of 0.5 and 0.2 give every outcome in 30 loads: " << a;
    }
}

TEST(AdsRewardNetwork, ARewardedShowEarnsThenClosesOnUnscaledTime) {
    AdSettings s = SureAds();
    s.reward = Reward{25, "coins"};
    AdBench b(s);
    b.world.SetTimeScale(0); // the game may be frozen while the ad plays
    b.ads->rewardNetwork().Initialize();
    auto ad = b.ads->rewardNetwork().CreateRewardedAd("unit-r");
    AdLog l;
    l.Watch(*ad);
    EXPECT_FALSE(ad->Show()) << "nothing loaded";
    EXPECT_FALSE(b.ads->showing());
    ad->LoadAd();
    b.Run(1.25);
    ASSERT_TRUE(ad->IsLoaded());
    // Drops "loaded", so the checks below see only events of the show.
    l.log.clear();

    ASSERT_TRUE(ad->Show());
    EXPECT_TRUE(b.ads->showing());
    // Starting the show uses up the load at once, not when the ad closes.
    EXPECT_FALSE(ad->IsLoaded());
    EXPECT_FALSE(ad->Show()) << "already on screen";
    b.Run(5.75); // adLength 6: not played through yet
    EXPECT_TRUE(l.log.empty());
    ASSERT_NE(b.ads->overlay(), nullptr);
    EXPECT_FALSE(b.ads->overlay()->skipButton()->gameObject().activeSelf()) << "rewarded ads cannot be skipped";
    EXPECT_FALSE(b.ads->overlay()->closeButton()->gameObject().activeSelf());
    // 5.75 + 0.5 = 6.25 seconds, just past the length of 6. The reward comes from playing through,
    // before anyone taps Close.
    b.Run(0.5);
    EXPECT_EQ(l.log, std::vector<std::string>{"earned:25 coins"});
    EXPECT_TRUE(b.ads->showing()) << "played through: waiting for the viewer to close it";
    b.TapClose();
    b.Frame();
    EXPECT_FALSE(b.ads->showing());
    EXPECT_EQ(l.log, (std::vector<std::string>{"earned:25 coins", "closed"}));
    EXPECT_EQ(ad->state(), AdState::Idle);
    // Long enough for a time-out still running after the tap to add a second "closed".
    b.Run(30);
    EXPECT_EQ(l.log.size(), 2u);
    EXPECT_EQ(b.world.time().time, 0) << "game time stood still throughout";
}

TEST(AdsRewardNetwork, EveryShowEndsWithOneClosed) {
    // How the viewer (or nobody) ends an interstitial, and what the ad then reports.
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*act)(AdBench&);
        double timeout;
    };
    // The ad lasts 6 seconds: 6.25 is just past its end and 20.5 just past the time-out of 20. In
    // the last row the time-out of 4 cuts the ad off before it has played through.
    const Case cases[] = {
        {"skipped once Skip shows", [](AdBench& b) { b.Run(2.25), b.TapSkip(); }, 20},
        {"closed after playing", [](AdBench& b) { b.Run(6.25), b.TapClose(); }, 20},
        {"never closed", [](AdBench& b) { b.Run(20.5); }, 20},
        {"time-out shorter than the ad", [](AdBench& b) { b.Run(4.5); }, 4},
    };
    for (const Case& c : cases) {
        AdSettings s = SureAds();
        s.timeout = c.timeout;
        AdBench b(s);
        b.ads->rewardNetwork().Initialize();
        auto ad = b.ads->rewardNetwork().CreateInterstitial("unit-i");
        AdLog l;
        l.Watch(*ad);
        ad->LoadAd();
        b.Run(1.25);
        l.log.clear();
        ASSERT_TRUE(ad->Show()) << c.name;
        c.act(b);
        b.Frame();
        EXPECT_FALSE(b.ads->showing()) << c.name;
        // An interstitial reports the same "closed" for all four endings; the ad does not tell a
        // skip from a time-out.
        EXPECT_EQ(l.log, std::vector<std::string>{"closed"}) << c.name;
        b.Run(30);
        EXPECT_EQ(l.log.size(), 1u) << c.name;
    }
}

TEST(AdsRewardNetwork, HandlersDetachWithTheirOwnerAndTheAd) {
    AdBench b;
    RewardAdNetwork& net = b.ads->rewardNetwork();
    net.Initialize();
    GameObject& screen = b.world.CreateObject("Screen");
    AdOwner& owner = screen.AddComponent<AdOwner>();

    // The owner goes while the load is on its way.
    auto loading = net.CreateRewardedAd("unit-a");
    AdLog gone;
    gone.Watch(*loading, &owner);
    loading->LoadAd();
    EXPECT_EQ(loading->onAdLoaded.listenerCount(), 1u);
    b.world.Destroy(screen);
    // The count drops inside Destroy, with no frame in between, so an answer in the very next
    // frame is already unheard.
    EXPECT_EQ(loading->onAdLoaded.listenerCount(), 0u);
    b.Run(1.5);
    EXPECT_TRUE(gone.log.empty());
    EXPECT_TRUE(loading->IsLoaded()) << "the ad itself still loads";

    // The owner goes mid-show: the show still ends, unheard, and frees the screen.
    GameObject& screen2 = b.world.CreateObject("Screen2");
    AdLog mid;
    // The ad is still loaded from the first part, so it can be shown without another load.
    mid.Watch(*loading, &screen2.AddComponent<AdOwner>());
    ASSERT_TRUE(loading->Show());
    b.Run(3); // before it has played through, so not even the reward is heard
    b.world.Destroy(screen2);
    b.Run(30);
    EXPECT_TRUE(mid.log.empty());
    EXPECT_FALSE(b.ads->showing());

    // Destroyed while loading, and dropped while loading: nothing is heard, nothing breaks.
    auto destroyed = net.CreateInterstitial("unit-b");
    AdLog d;
    d.Watch(*destroyed);
    destroyed->LoadAd();
    // The object stays alive here so its state can be read below, while the next ad is freed
    // outright by reset.
    destroyed->Destroy();
    auto dropped = net.CreateInterstitial("unit-c");
    bool heard = false;
    dropped->onAdLoaded.AddListener([&] { heard = true; });
    dropped->LoadAd();
    // Frees the ad with its load still pending, so the answer must cope with an ad that no longer
    // exists.
    dropped.reset();
    b.Run(1.5);
    EXPECT_TRUE(d.log.empty());
    EXPECT_FALSE(heard);
    EXPECT_EQ(destroyed->state(), AdState::Destroyed);
    // Calls on a destroyed ad are harmless: the load does not bring it back, and Show returns
    // false.
    destroyed->LoadAd();
    EXPECT_FALSE(destroyed->Show());

    // Destroyed mid-show: the overlay plays on to its end, nobody hears the close.
    auto shown = net.CreateInterstitial("unit-d");
    AdLog sh;
    sh.Watch(*shown);
    shown->LoadAd();
    b.Run(1.5);
    sh.log.clear();
    ASSERT_TRUE(shown->Show());
    shown->Destroy();
    b.Run(21);
    EXPECT_TRUE(sh.log.empty());
    EXPECT_FALSE(b.ads->showing());
}

} // namespace
} // namespace cagebreak
