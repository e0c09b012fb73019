#pragma once
// The first ad network: ad units the game creates, loads and shows one at a time.
//
//   auto ad = GetAds(world)->rewardNetwork().CreateRewardedAd("reward-unit");
//   ad->onAdLoaded.AddListener(*this, [this] { ... });
//   ad->LoadAd();                 // answered after the load delay: loaded or failed
//   if (ad->IsLoaded()) ad->Show(); // earned(amount, type) when played through, then closed
//
// Every handler runs on the main thread at the start of a frame (never inside LoadAd or
// Show), and not at all once its owner component is destroyed, or once the game has
// destroyed or dropped the ad. A show always ends with one closed, also when the viewer
// never closes the overlay (the show times out).

#include "platform/ads/ad_event.h"

#include <memory>
#include <string>

namespace cagebreak {

class AdSystem;
class RewardAdNetwork;

struct AdError {
    std::string message; // "No fill", "Network error", "Ad network not initialized"
};

struct Reward {
    int amount = 0;
    std::string type;
};

enum class AdState {
    Idle,      // created, or shown and closed: may be loaded (again)
    Loading,   // waiting for the network's answer
    Loaded,    // ready to show
    Failed,    // the last load failed: may be loaded again
    Showing,   // on screen
    Destroyed, // handlers detached; does nothing more
};

// What both kinds of ad unit share. Owned by the game (shared_ptr); the network keeps
// only weak references, so dropping the last pointer also ends its handlers.
class FullScreenAd : public std::enable_shared_from_this<FullScreenAd> {
public:
    virtual ~FullScreenAd() = default;
    FullScreenAd(const FullScreenAd&) = delete;
    FullScreenAd& operator=(const FullScreenAd&) = delete;

    const std::string& adUnitId() const { return adUnitId_; }
    AdState state() const { return state_; }
    bool IsLoaded() const { return state_ == AdState::Loaded; }

    // Asks the network for an ad; ignored while loading, loaded or showing.
    void LoadAd();
    // Puts the loaded ad on screen. False (and nothing happens) when it is not loaded or
    // another ad is on screen.
    bool Show();
    // Detaches every handler and drops a pending answer; an ad on screen plays on, unheard.
    void Destroy();

    AdEvent<> onAdLoaded;
    AdEvent<const AdError&> onAdFailedToLoad;
    AdEvent<> onAdClosed;

protected:
    FullScreenAd(RewardAdNetwork& network, std::string adUnitId, bool rewarded);

private:
    friend class RewardAdNetwork;
    void LoadAnswered(uint64_t load, const std::string& error);
    void PlayedThrough();
    void Closed();

    std::weak_ptr<RewardAdNetwork*> network_;
    std::string adUnitId_;
    bool rewarded_;
    AdState state_ = AdState::Idle;
    uint64_t load_ = 0; // the load an answer belongs to
};

// Pays `Reward` (from the ad settings) when it has played to its end. Not skippable.
class RewardedAd final : public FullScreenAd {
public:
    AdEvent<const Reward&> onUserEarnedReward;

private:
    friend class RewardAdNetwork;
    using FullScreenAd::FullScreenAd;
};

// Skippable after a few seconds.
class InterstitialAd final : public FullScreenAd {
private:
    friend class RewardAdNetwork;
    using FullScreenAd::FullScreenAd;
};

class RewardAdNetwork {
public:
    explicit RewardAdNetwork(AdSystem& system);
    ~RewardAdNetwork();
    RewardAdNetwork(const RewardAdNetwork&) = delete;
    RewardAdNetwork& operator=(const RewardAdNetwork&) = delete;

    // Loads asked for after this call are served; earlier ones fail. onInitialized runs
    // at the start of the next frame (once, however often this is called).
    void Initialize();
    bool initialized() const { return initialized_; }
    AdEvent<> onInitialized;

    std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& adUnitId);
    std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId);

private:
    friend class FullScreenAd;
    void Load(FullScreenAd& ad, uint64_t load);
    bool Show(FullScreenAd& ad);
    // Runs `fn` with the ad at the start of the next frame, if the ad still exists then.
    void Post(FullScreenAd& ad, std::function<void(FullScreenAd&)> fn);

    AdSystem& system_;
    std::shared_ptr<RewardAdNetwork*> self_; // ads reach the network only while it lives
    bool initialized_ = false;
};

} // namespace cagebreak
