/*
 * Runs the first network's ad units, whose state goes from Idle through Loading, Loaded and
 * Showing back to Idle, with Failed and Destroyed as side exits. An ad calls into the network,
 * which gets its answer from a timer or from the overlay's callbacks and then posts it to the
 * dispatcher. The ad checks its state again when that post runs, so late answers are dropped. Ads
 * and network refer to each other weakly, so a game may hold an ad longer than the network exists.
 */
#include "platform/ads/ads.h"
#include "platform/core/log.h"

namespace cagebreak {

// --- Ad units --------------------------------------------------------------------------------

FullScreenAd::FullScreenAd(RewardAdNetwork& network, std::string adUnitId, bool rewarded)
    : network_(network.self_), adUnitId_(std::move(adUnitId)), rewarded_(rewarded) {}

// Goes ahead only from Idle or Failed. Each load gets a new number, starting at 1, which
// LoadAnswered compares with the number in the answer.
void FullScreenAd::LoadAd() {
    auto network = network_.lock();
    if (!network || state_ == AdState::Loading || state_ == AdState::Loaded || state_ == AdState::Showing ||
        state_ == AdState::Destroyed) {
        return;
    }
    state_ = AdState::Loading;
    (*network)->Load(*this, ++load_);
}

bool FullScreenAd::Show() {
    auto network = network_.lock();
    if (!network || state_ != AdState::Loaded) {
        log::Warning("Ad unit " + adUnitId_ + ": show asked for with no ad loaded");
        return false;
    }
    // The network sets Showing once the overlay has accepted the ad; if it refuses, the ad stays
    // Loaded and can be shown later.
    return (*network)->Show(*this);
}

void FullScreenAd::Destroy() {
    // This state alone makes LoadAnswered, PlayedThrough and Closed ignore what is still on its
    // way.
    state_ = AdState::Destroyed;
    onAdLoaded.RemoveAllListeners();
    onAdFailedToLoad.RemoveAllListeners();
    onAdClosed.RemoveAllListeners();
    // The reward event exists only in RewardedAd; for an interstitial the cast gives null.
    if (auto* r = dynamic_cast<RewardedAd*>(this)) {
        r->onUserEarnedReward.RemoveAllListeners();
    }
}

void FullScreenAd::LoadAnswered(uint64_t load, const std::string& error) {
    // A destroyed ad, or an answer to a load that was superseded, is not heard.
    if (state_ != AdState::Loading || load != load_) {
        return;
    }
    if (error.empty()) {
        // Set before the handlers run, so that one of them can call Show straight away. Likewise
        // Failed below lets a handler call LoadAd again.
        state_ = AdState::Loaded;
        onAdLoaded.Invoke();
    } else {
        state_ = AdState::Failed;
        onAdFailedToLoad.Invoke(AdError{error});
    }
}

void FullScreenAd::PlayedThrough() {
    if (state_ != AdState::Showing || !rewarded_) {
        return;
    }
    auto network = network_.lock();
    if (network) {
        // The static cast holds because only CreateRewardedAd passes true for rewarded_. The state
        // stays Showing, since Closed still has to follow.
        static_cast<RewardedAd*>(this)->onUserEarnedReward.Invoke((*network)->system_.settings().reward);
    }
}

void FullScreenAd::Closed() {
    if (state_ != AdState::Showing) {
        return;
    }
    // Idle comes before the event so that a handler can load the next ad from inside it.
    state_ = AdState::Idle;
    onAdClosed.Invoke();
}

// --- The network -----------------------------------------------------------------------------

RewardAdNetwork::RewardAdNetwork(AdSystem& system) : system_(system), self_(std::make_shared<RewardAdNetwork*>(this)) {}

RewardAdNetwork::~RewardAdNetwork() = default;

void RewardAdNetwork::Initialize() {
    if (initialized_) {
        return;
    }
    initialized_ = true;
    // The weak pointer turns the posted call into nothing if the network is destroyed first.
    system_.world().dispatcher().Post([self = std::weak_ptr<RewardAdNetwork*>(self_)] {
        if (auto n = self.lock()) {
            (*n)->onInitialized.Invoke();
        }
    });
}

std::shared_ptr<RewardedAd> RewardAdNetwork::CreateRewardedAd(const std::string& adUnitId) {
    // Uses new because the constructor is not public, so make_shared could not reach it.
    return std::shared_ptr<RewardedAd>(new RewardedAd(*this, adUnitId, true));
}

std::shared_ptr<InterstitialAd> RewardAdNetwork::CreateInterstitial(const std::string& adUnitId) {
    return std::shared_ptr<InterstitialAd>(new InterstitialAd(*this, adUnitId, false));
}

void RewardAdNetwork::Post(FullScreenAd& ad, std::function<void(FullScreenAd&)> fn) {
    system_.world().dispatcher().Post([weak = ad.weak_from_this(), fn = std::move(fn)] {
        // Held for the call: a handler may drop the game's last pointer to the ad.
        if (std::shared_ptr<FullScreenAd> a = weak.lock()) {
            fn(*a);
        }
    });
}

void RewardAdNetwork::Load(FullScreenAd& ad, uint64_t load) {
    // Decided now: only loads asked for after Initialize are served.
    const bool served = initialized_;
    system_.After(system_.settings().loadDelay, [this, weak = ad.weak_from_this(), load, served] {
        std::shared_ptr<FullScreenAd> a = weak.lock();
        if (!a) {
            return; // dropped by the game: no draw, so other ads' outcomes stay the same
        }
        const AdSettings& s = system_.settings();
        // An unserved load draws nothing. Others draw for failure first, then for fill unless in
        // test mode. With the defaults a load succeeds with chance 0.95 * 0.9 = 0.855, or 0.95 in
        // test mode.
        std::string error;
        if (!served) {
            error = "Ad network not initialized";
        } else if (system_.world().random().Chance(s.failureRate)) {
            error = "Network error";
        } else if (!s.testMode && !system_.world().random().Chance(s.fillRate)) {
            error = "No fill";
        }
        Post(*a, [load, error](FullScreenAd& ad) { ad.LoadAnswered(load, error); });
    });
}

bool RewardAdNetwork::Show(FullScreenAd& ad) {
    AdShowRequest r;
    r.title = (ad.rewarded_ ? "Rewarded ad - " : "Ad - ") + ad.adUnitId();
    r.skippable = !ad.rewarded_;
    // Held weakly so that the overlay does not keep alive an ad the game has dropped.
    std::weak_ptr<FullScreenAd> weak = ad.weak_from_this();
    r.playedThrough = [this, weak] {
        if (auto a = weak.lock()) {
            // The ad's end and the show's end come from different Tick calls, so the reward is
            // posted before the close.
            Post(*a, [](FullScreenAd& x) { x.PlayedThrough(); });
        }
    };
    // However the show ended, this network reports one closed.
    r.ended = [this, weak](AdShowEnd, bool) {
        if (auto a = weak.lock()) {
            Post(*a, [](FullScreenAd& x) { x.Closed(); });
        }
    };
    if (!system_.BeginShow(std::move(r))) {
        log::Warning("Ad unit " + ad.adUnitId() + ": another ad is on screen");
        return false;
    }
    // Posting the callbacks guarantees that none reaches the ad before this line, even for a
    // zero-length ad, whose end is reported while the overlay is being built.
    ad.state_ = AdState::Showing;
    return true;
}

} // namespace cagebreak
