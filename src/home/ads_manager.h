#pragma once
// The first ad network's screen manager: one rewarded ad (paying coins) and one
// interstitial, each loaded on the first frame and replaced once it has closed (the
// interstitial also after a failed load). The screens' controls show them:
//
//   if (auto* a = AdsManager::Instance()) a->UserChoseToWatchAd();
//
// Created with the home scene and kept across scene loads; the newest instance wins.

#include "platform/ads/reward_ad_network.h"
#include "platform/core/component.h"
#include "platform/core/singleton.h"

#include <functional>
#include <memory>
#include <string>

namespace cagebreak {

class MessageTable;

class AdsManager : public Component, public Singleton<AdsManager> {
public:
    std::shared_ptr<RewardedAd> rewardedAd;
    std::shared_ptr<InterstitialAd> interstitial;
    // Ad units.
    std::string rewardID = "cagebreak-rewarded";
    std::string interID = "cagebreak-interstitial";

    // Where the rewarded ad's status goes ("Loaded", "False", "Show", "Not"), with the load
    // error's message after "False" (else empty). Never a balance text: those hold
    // numbers. Unset: only status() keeps it.
    std::function<void(const std::string& status, const std::string& message)> onStatus;
    // Opens the end-of-match coin panel after an interstitial. Unset: the arena's
    // CoinEndGame, when its results are up and the coins not yet taken.
    std::function<void()> showCoin;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void CreateAndLoadRewardedAd();
    void RequestInterstitial();
    // Shows the rewarded ad if it is loaded; reports "Show", else "Not".
    void UserChoseToWatchAd();
    // Shows the interstitial if it is loaded.
    void ShowInterAds();

    // The last status reported.
    const std::string& status() const { return status_; }
    const std::string& statusMessage() const { return statusMessage_; }

    static void BindMessages(MessageTable& m);

private:
    void Report(const std::string& status, const std::string& message = {});
    void ShowCoin();
    void DropRewardedAd();
    void DropInterstitial();

    std::string status_;
    std::string statusMessage_;
};

} // namespace cagebreak
