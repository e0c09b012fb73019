/*
 * Keeps one rewarded ad and one interstitial in stock for the screens' controls. Start() asks the
 * network for both, and the handlers set on each ad do the rest: they report status, pay coins,
 * open the coin panel and request a replacement once an ad has closed. Loading and showing are
 * separate steps, so a show request made before the load has finished shows nothing. Without an
 * installed ad system both pointers stay null, which the show methods accept.
 */
#include "home/ads_manager.h"

#include "fighter/match_events.h"
#include "platform/ads/ads.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"
#include "profile/game_manager_all.h"

namespace cagebreak {

void AdsManager::BindMessages(MessageTable& m) {
    m.Bind<AdsManager>("UserChoseToWatchAd", &AdsManager::UserChoseToWatchAd);
    m.Bind<AdsManager>("ShowInterAds", &AdsManager::ShowInterAds);
}

void AdsManager::Awake() {
    RegisterInstance(this);
    // Only a root object is marked to outlive scene loads; under a parent the call is skipped.
    if (gameObject().parent() == nullptr) {
        world().DontDestroyOnLoad(gameObject());
    }
}

void AdsManager::Start() {
    AdSystem* ads = GetAds(world());
    if (ads == nullptr) {
        log::Error("AdsManager: no ad system installed");
        return;
    }
    ads->rewardNetwork().Initialize();
    CreateAndLoadRewardedAd();
    RequestInterstitial();
}

void AdsManager::OnDestroy() {
    // Handlers are owned by this component and would be skipped anyway; destroying the
    // ads also drops their pending answers.
    DropRewardedAd();
    DropInterstitial();
    UnregisterInstance(this);
}

void AdsManager::DropRewardedAd() {
    if (rewardedAd) {
        rewardedAd->Destroy();
        rewardedAd.reset();
    }
}

void AdsManager::DropInterstitial() {
    if (interstitial) {
        interstitial->Destroy();
        interstitial.reset();
    }
}

void AdsManager::CreateAndLoadRewardedAd() {
    AdSystem* ads = GetAds(world());
    if (ads == nullptr) {
        log::Error("AdsManager: no ad system installed");
        return;
    }
    DropRewardedAd();
    rewardedAd = ads->rewardNetwork().CreateRewardedAd(rewardID);
    rewardedAd->onAdLoaded.AddListener(*this, [this] {
        log::Info("HandleRewardedAdLoaded event received");
        Report("Loaded");
    });
    // A failed rewarded load is reported but not retried here, so no new request goes out until
    // CreateAndLoadRewardedAd() is called again.
    rewardedAd->onAdFailedToLoad.AddListener(*this, [this](const AdError& e) {
        Report("False", e.message);
        log::Info("HandleRewardedAdFailedToLoad event received with message: " + e.message);
    });
    // The payout comes from diamondPerAds, not from the reward the network names, which is only
    // logged. With diamondPerAds at 5 the call is AddCoin(5, "Receive 5 coins"); 0 still reaches
    // AddCoin.
    rewardedAd->onUserEarnedReward.AddListener(*this, [](const Reward& r) {
        GameManagerAll* gm = GameManagerAll::Instance();
        if (gm == nullptr) {
            log::Error("AdsManager: a rewarded ad paid out with no GameManagerAll; nothing paid");
        } else if (gm->diamondPerAds < 0) {
            log::Warning("AdsManager: coin_per_ads is " + FormatInt(gm->diamondPerAds) + "; nothing paid");
        } else {
            const int n = gm->diamondPerAds;
            gm->AddCoin(n, "Receive " + FormatInt(n) + " coins");
        }
        log::Info("HandleRewardedAdRewarded event received for " + FormatInt(r.amount) + " " + r.type);
    });
    rewardedAd->onAdClosed.AddListener(*this, [this] {
        log::Info("HandleRewardedAdClosed event received");
        CreateAndLoadRewardedAd();
    });
    rewardedAd->LoadAd();
}

void AdsManager::RequestInterstitial() {
    AdSystem* ads = GetAds(world());
    if (ads == nullptr) {
        log::Error("AdsManager: no ad system installed");
        return;
    }
    DropInterstitial();
    interstitial = ads->rewardNetwork().CreateInterstitial(interID);
    interstitial->onAdLoaded.AddListener(*this, [] { log::Info("HandleAdLoaded event received"); });
    interstitial->onAdFailedToLoad.AddListener(*this, [this](const AdError& e) {
        ShowCoin();
        RequestInterstitial(); // destroys the failed one first
        log::Info("HandleFailedToReceiveAd event received with message: " + e.message);
    });
    interstitial->onAdClosed.AddListener(*this, [this] {
        ShowCoin();
        log::Info("HandleAdClosed event received");
        RequestInterstitial();
    });
    interstitial->LoadAd();
}

void AdsManager::UserChoseToWatchAd() {
    // Show() may itself refuse; its false result ends in "Not", just like a missing or unloaded
    // ad.
    if (rewardedAd && rewardedAd->IsLoaded() && rewardedAd->Show()) {
        Report("Show");
    } else {
        Report("Not");
    }
}

void AdsManager::ShowInterAds() {
    // With no interstitial loaded nothing is shown and ShowCoin() is not called: only the close
    // and failure handlers lead there.
    if (interstitial && interstitial->IsLoaded()) {
        interstitial->Show();
    }
}

void AdsManager::Report(const std::string& status, const std::string& message) {
    // Both fields are set before the callback runs, so a listener that calls status() sees the new
    // values. The message defaults to empty, which clears an earlier load error.
    status_ = status;
    statusMessage_ = message;
    if (onStatus) {
        onStatus(status, message);
    }
}

void AdsManager::ShowCoin() {
    if (showCoin) {
        showCoin();
        return;
    }
    // The match's coin panel, when one is due (the director decides: only once the results
    // are up, never again once its coins are taken). At home there is no match to ask.
    MatchEvents::Of(world()).CoinPanelDue();
}

} // namespace cagebreak
