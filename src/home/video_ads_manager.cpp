#include "home/video_ads_manager.h"

#include "home/ads_manager.h"
#include "platform/ads/ads.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "profile/game_manager_all.h"

#include <climits>

namespace cagebreak {

void VideoAdsManager::BindMessages(MessageTable& m) {
    m.Bind<VideoAdsManager>("_PlayRewardedVideoAd", &VideoAdsManager::_PlayRewardedVideoAd);
}

std::function<void()> VideoAdsManager::InterAdHook() {
    // This network's interstitial when it has one ready; else the first network's, whose
    // closing (or failing) opens the coin panel itself.
    return [] {
        VideoAdsManager* v = Instance();
        AdSystem* ads = v != nullptr ? GetAds(v->world()) : nullptr;
        if (v != nullptr && ads != nullptr && ads->videoNetwork().IsReady(v->interAdId)) {
            v->PlayInterAd();
        } else if (AdsManager* a = AdsManager::Instance()) {
            a->ShowInterAds();
        }
    };
}

void VideoAdsManager::Awake() {
    RegisterInstance(this);
    if (gameObject().parent() == nullptr) {
        world().DontDestroyOnLoad(gameObject());
    }
}

void VideoAdsManager::Start() {
    AdSystem* ads = GetAds(world());
    if (ads == nullptr) {
        log::Error("VideoAdsManager: no ad system installed");
        return;
    }
    ads->videoNetwork().AddListener(*this);
    InitializeAdvertisement();
}

void VideoAdsManager::OnDestroy() {
    if (AdSystem* ads = GetAds(world())) {
        ads->videoNetwork().RemoveListener(*this);
    }
    // The interstitial's end will not be heard any more: without this the next scene
    // would stay frozen at time scale 0.
    if (pausing_) {
        pausing_ = false;
        world().SetTimeScale(1);
    }
    UnregisterInstance(this);
}

void VideoAdsManager::InitializeAdvertisement() {
    if (!isTargetPlayeStore) {
        return;
    }
    if (AdSystem* ads = GetAds(world())) {
        ads->videoNetwork().Initialize(playStoreId, isTestAd);
    }
}

void VideoAdsManager::PlayInterAd() {
    AdSystem* ads = GetAds(world());
    if (ads == nullptr || !ads->videoNetwork().IsReady(interAdId)) {
        return;
    }
    ads->videoNetwork().Show(interAdId);
    world().SetTimeScale(0);
    pausing_ = true;
}

void VideoAdsManager::_PlayRewardedVideoAd() {
    numberAds = ReadCount();
    GameManagerAll* gm = GameManagerAll::Instance();
    const int maxAds = gm != nullptr ? gm->maxAdsPerDay : TitleTuning{}.maxAdsPerDay;
    if (maxAds < 0) {
        log::Warning("VideoAdsManager: max_ads_per_day is " + FormatInt(maxAds) + ", no rewarded video today");
    }
    AdSystem* ads = GetAds(world());
    // "<=": the limit lets one more video through than it names.
    if (ads != nullptr && ads->videoNetwork().IsReady(rewardedAdId) && numberAds <= maxAds) {
        ads->videoNetwork().Show(rewardedAdId);
        return;
    }
    if (openLimitAdsPanel) {
        openLimitAdsPanel();
    }
}

void VideoAdsManager::OnVideoAdFinished(const std::string& placementId, ShowResult result) {
    if (placementId == interAdId) {
        Unpause();
        return;
    }
    if (placementId != rewardedAdId || result != ShowResult::Finished) {
        return; // a skipped or failed rewarded video pays nothing and does not count
    }
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm == nullptr) {
        log::Error("VideoAdsManager: a rewarded video finished with no GameManagerAll; nothing paid");
        return;
    }
    gm->AddDiamondReward();
    numberAds = ReadCount();
    if (numberAds < INT_MAX) {
        ++numberAds;
    }
    if (!Prefs().SetInt(numberAdsOnDay, numberAds)) {
        log::Warning("VideoAdsManager: the count of today's videos could not be stored");
    }
}

void VideoAdsManager::OnVideoAdError(const std::string& message) {
    log::Warning("VideoAdsManager: " + message);
    if (world().time().timeScale == 0) {
        Unpause();
    }
}

void VideoAdsManager::Unpause() {
    pausing_ = false;
    world().SetTimeScale(1);
}

Preferences& VideoAdsManager::Prefs() {
    if (!preferences) {
        // The one store of the run, shared with the settings panel and the daily reward: a
        // copy of its own would write back stale values of their keys.
        preferences = world().preferences();
    }
    return *preferences;
}

int VideoAdsManager::ReadCount() {
    Preferences& p = Prefs();
    if (!p.HasKey(numberAdsOnDay)) {
        return 0;
    }
    // Two fallbacks tell a stored int from a value of another type.
    const int a = p.GetInt(numberAdsOnDay, -1);
    const int b = p.GetInt(numberAdsOnDay, -2);
    if (a != b) {
        log::Warning("VideoAdsManager: " + numberAdsOnDay + " is not a number; read as 0");
        return 0;
    }
    if (a < 0) {
        log::Warning("VideoAdsManager: " + numberAdsOnDay + " is " + FormatInt(a) + "; read as 0");
        return 0;
    }
    return a;
}

} // namespace cagebreak
