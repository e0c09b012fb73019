// One preference store per run: the settings panel, the video ads and the sign-in each
// read what the others wrote, and no write of one drops another's key.

#include "home_ads_fixture.h"
#include "hud/gui_controller.h"
#include "platform/backend/fake_backend_client.h"
#include "platform/core/temp_dir.h"
#include "platform/ui/theme.h"
#include "platform/ui/widgets.h"
#include "profile/login_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace cagebreak {
namespace {

// Points the user's data folder at a fresh folder while the test runs, so the world's
// store (and any copy a component might open of its own) lives there.
struct DataDirScope {
    DataDirScope() {
        if (const char* was = std::getenv("CAGEBREAK_DATA_DIR")) {
            previous = was;
        }
        setenv("CAGEBREAK_DATA_DIR", dir.path().c_str(), 1);
    }
    ~DataDirScope() {
        if (previous) {
            setenv("CAGEBREAK_DATA_DIR", previous->c_str(), 1);
        } else {
            unsetenv("CAGEBREAK_DATA_DIR");
        }
    }
    std::string File() const { return dir.File("preferences"); }

    test::TempDir dir;
    std::optional<std::string> previous;
};

struct SharedStore : DataDirScope, test::HomeAds {
    SharedStore() {
        GameObject& panel = theme::CreatePanel(*gameCanvas, "Settings", theme::Layout::Center(Vec2(600, 300)));
        slider = &theme::CreateSlider(panel, "Quality", theme::Layout::Center(Vec2(360, 40)), 0, 5);
        hud = &world.CreateObject("HUD").AddComponent<GUIController>();
        hud->settingPanel = Handle<GameObject>(&panel);
        hud->settingSlider = Handle<Slider>(slider);
        // None of the three is given a store: each takes the world's.
        video = &world.CreateObject("VideoAdsManager").AddComponent<VideoAdsManager>();
        login = &world.CreateObject("Login").AddComponent<LoginManager>();
        login->isBuild = false;
        login->probe = [](backend::OwnerToken, LoginManager::ProbeDone) {}; // stays probing
        gm->backendClient = fake;
        Run(1.0); // the video placements are ready
    }
    int OnDisk(const char* key) const { return Preferences(File()).GetInt(key, -1); }

    std::shared_ptr<backend::FakeBackendClient> fake = std::make_shared<backend::FakeBackendClient>(world.dispatcher());
    Slider* slider = nullptr;
    GUIController* hud = nullptr;
    VideoAdsManager* video = nullptr;
    LoginManager* login = nullptr;
};

TEST(SharedPreferences, TheSettingsTheVideoAdsAndTheSignInSeeEachOthersWrites) {
    SharedStore h;
    // The video manager reads today's count before the video; the quality is stored while
    // it plays; the finished video then stores its count.
    h.video->_PlayRewardedVideoAd();
    ASSERT_TRUE(h.Showing());
    h.slider->SetValue(2);
    h.hud->SetGraphic();
    h.Run(21.0);
    EXPECT_EQ(h.OnDisk("GraphicSetting"), 2) << "the video's write kept the quality";
    EXPECT_EQ(h.OnDisk(LoginManager::kAdsTodayKey), 1);

    // A new day: the daily reward starts the count again, and the video manager reads that.
    backend::ServerTime day;
    day.dayOfYear = 41;
    h.fake->SetServerTime(day);
    h.gm->user.day_last = 40;
    h.login->checkDailyReward();
    h.Frame();
    EXPECT_EQ(h.gm->user.day_last, 41);
    EXPECT_EQ(h.OnDisk(LoginManager::kAdsTodayKey), 0);
    EXPECT_EQ(h.OnDisk("GraphicSetting"), 2);
    h.video->_PlayRewardedVideoAd();
    EXPECT_EQ(h.video->numberAds, 0);
    EXPECT_EQ(&h.hud->Prefs(), h.world.preferences().get());
}

} // namespace
} // namespace cagebreak
