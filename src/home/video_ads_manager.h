#pragma once
// The second ad network's screen manager: the interstitial video played during the
// matching wait and at the end of a match (game time frozen while it plays), and the
// rewarded video that pays 3 diamonds, a limited number of times a day.
//
//   coinEndGame->playInterAd = VideoAdsManager::InterAdHook();  // the arena's wiring
//   if (auto* v = VideoAdsManager::Instance()) v->_PlayRewardedVideoAd();
//
// Created with the home scene and kept across scene loads; the newest instance wins.

#include "platform/ads/video_ad_network.h"
#include "platform/core/component.h"
#include "platform/core/singleton.h"

#include <functional>
#include <memory>
#include <string>

namespace cagebreak {

class MessageTable;
class Preferences;

class VideoAdsManager : public Component, public VideoAdListener, public Singleton<VideoAdsManager> {
public:
    // The network's game identifier.
    std::string playStoreId = "cagebreak-video";
    std::string interAdId = kVideoPlacement;
    std::string rewardedAdId = kRewardedVideoPlacement;
    // Scene values: whether to initialise the network at all, and in test mode.
    bool isTargetPlayeStore = true;
    bool isTestAd = false;
    // Rewarded videos finished today, as last read or written.
    int numberAds = 0;
    std::string numberAdsOnDay = "NumberAdsOnDay";

    // The preference store; the world's shared store when unset.
    std::shared_ptr<Preferences> preferences;
    // The home screen's limitAdsPanel: opened when no rewarded video may be shown.
    // Unset: nothing.
    std::function<void()> openLimitAdsPanel;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Initialises the network with playStoreId when isTargetPlayeStore is set.
    void InitializeAdvertisement();
    // Shows the interstitial if it is ready, freezing game time until it ends.
    void PlayInterAd();
    // The rewarded video, if one is ready and today's limit allows; else the limit panel.
    void _PlayRewardedVideoAd();

    // Whether game time is frozen by an interstitial of this manager.
    bool pausing() const { return pausing_; }

    // What CoinEndGame::playInterAd should call: the current instance's PlayInterAd when
    // its interstitial is ready, else the first network's (AdsManager::ShowInterAds).
    static std::function<void()> InterAdHook();
    static void BindMessages(MessageTable& m);

    void OnVideoAdFinished(const std::string& placementId, ShowResult result) override;
    void OnVideoAdError(const std::string& message) override;

private:
    Preferences& Prefs();
    // Today's count from the preferences; a value that is not a count reads as 0, logged.
    int ReadCount();
    void Unpause();

    bool pausing_ = false;
};

} // namespace cagebreak
