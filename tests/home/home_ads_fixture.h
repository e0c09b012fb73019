/*
 * Prepares the world an ad test starts from and leaves the managers to the test. HomeAds hands its
 * settings to the ad bench, opens the preference file and adds the GameManagerAll whose coins the
 * tests compare. MakeVideo and MakeAds then add a manager on request, so each test decides which
 * one exists. Their panel callbacks only count, and those counters stand in for real panels.
 */
#pragma once
// A windowless world with the ad system (test ads: always filled), a game-wide object
// without a back-end (economy changes stay in memory) and a fresh preference file.

#include "home/ads_manager.h"
#include "home/video_ads_manager.h"
#include "platform/ads/ad_bench.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "profile/game_manager_all.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace cagebreak::test {

inline AdSettings HomeAdSettings() {
    AdSettings s = testing::SureAds();
    s.testMode = true;
    s.loadDelay = 0.5;
    return s;
}

struct HomeAds : testing::AdBench {
    explicit HomeAds(const AdSettings& s = HomeAdSettings()) : AdBench(s) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together keep tests that run side by side off each other's file.
        prefsPath = ::testing::TempDir() + "home_ads_" + info->test_suite_name() + "_" + info->name();
        // Removed before Preferences opens it, because a run that broke off never reached the
        // destructor.
        std::filesystem::remove(prefsPath);
        prefs = std::make_shared<Preferences>(prefsPath);
        gm = &world.CreateObject("GameManagerAll").AddComponent<GameManagerAll>();
    }
    ~HomeAds() { std::filesystem::remove(prefsPath); }

    VideoAdsManager& MakeVideo() {
        auto& v = world.CreateObject("VideoAdsManager").AddComponent<VideoAdsManager>();
        v.preferences = prefs;
        v.openLimitAdsPanel = [this] { ++limitPanels; };
        return v;
    }
    AdsManager& MakeAds() {
        auto& a = world.CreateObject("AdsManager").AddComponent<AdsManager>();
        a.showCoin = [this] { ++coinPanels; };
        return a;
    }

    bool Showing() const { return ads->showing(); }
    double TimeScale() const { return world.time().timeScale; }

    std::string prefsPath;
    std::shared_ptr<Preferences> prefs;
    GameManagerAll* gm = nullptr;
    int limitPanels = 0;
    int coinPanels = 0;
    MemoryLogSink logs;
};

} // namespace cagebreak::test
