#pragma once
// The engine's two simulated ad networks and the full-screen overlay that plays their
// ads. Installed once per world:
//
//   AdSettings s;                  // defaults suit the game; tests set rates to 0 or 1
//   s.testMode = true;
//   AdSystem& ads = InstallAds(world, s);
//   ads.rewardNetwork() ...        // ad units: rewarded ads and interstitials
//   ads.videoNetwork() ...         // placements "video" and "rewardedVideo"
//
// Nothing leaves the process: an "ad" is a few seconds of overlay. Whether a load fills
// or fails is drawn from the world's seeded generator, and every delay, countdown and
// time-out runs on unscaled time, so ads play while the game is frozen at time scale 0
// and a seed gives the same ads every run. Windowless runs build the same overlay
// objects and take the same clicks; only drawing is skipped.

#include "platform/ads/reward_ad_network.h"
#include "platform/ads/video_ad_network.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cagebreak {

struct AdSettings {
    double fillRate = 0.9;        // chance that a load which did not fail finds an ad
    double failureRate = 0.05;    // chance that a load fails with a network error
    double showFailureRate = 0;   // chance that a playing ad breaks off (result Failed)
    double loadDelay = 1.5;       // unscaled seconds from a load to its answer
    double retryDelay = 10;       // second network: wait before a failed placement loads again
    bool testMode = false;        // test ads for both networks: always filled, labelled so
    double adLength = 15;         // seconds an ad plays before it can be closed
    double skipAfter = 5;         // skippable ads offer Skip after this long
    double timeout = 45;          // a show ends by then, closed or not (from its start)
    Reward reward{10, "coins"};   // what the first network's rewarded ads pay
    int overlaySortOrder = 30000; // above every game canvas
};

// How a show on the overlay ended.
enum class AdShowEnd {
    Closed,   // played through, then closed by the viewer
    Skipped,  // closed early with Skip
    Failed,   // broke off while playing
    TimedOut, // never closed within the time-out
    Removed,  // the overlay was destroyed from outside
};

// What a network asks the overlay to play. `ended` is called exactly once.
struct AdShowRequest {
    std::string title; // shown in the overlay's corner
    bool skippable = false;
    std::function<void()> playedThrough;        // once, when the ad reaches its end
    std::function<void(AdShowEnd, bool)> ended; // how, and whether it had played through
};

// The overlay of the ad on screen: a canvas above everything, a blocker over the whole
// screen, the ad's picture, a countdown, and Skip / Close buttons that appear in turn.
class AdOverlay {
public:
    AdOverlay(World& world, const AdSettings& settings, AdShowRequest request);
    ~AdOverlay(); // takes the overlay off the screen
    AdOverlay(const AdOverlay&) = delete;
    AdOverlay& operator=(const AdOverlay&) = delete;

    GameObject* root() const { return root_.get(); }
    Text* countdown() const { return countdown_.get(); }
    Button* skipButton() const { return skip_.get(); }
    Button* closeButton() const { return close_.get(); }
    const std::string& title() const { return request_.title; }
    double elapsed() const { return elapsed_; }
    bool playedThrough() const { return played_; }

    // Advances to unscaled time `now`; returns how the show ended, if it has.
    std::optional<AdShowEnd> Tick(double now);
    AdShowRequest& request() { return request_; }

private:
    struct Clicks {
        bool skip = false;
        bool close = false;
    };

    World& world_;
    const AdSettings& settings_;
    AdShowRequest request_;
    double start_;
    double failAt_ = -1; // unscaled seconds into the ad; < 0: it plays through
    double elapsed_ = 0;
    bool played_ = false;
    std::shared_ptr<Clicks> clicks_ = std::make_shared<Clicks>();
    Handle<GameObject> root_;
    Handle<Text> countdown_;
    Handle<Button> skip_;
    Handle<Button> close_;
};

class AdSystem : public System {
public:
    AdSystem(World& world, AdSettings settings);
    ~AdSystem() override;

    // Frame step 4 (after the UI events): answers due loads and runs the overlay.
    void Input() override;

    RewardAdNetwork& rewardNetwork() { return *reward_; }
    VideoAdNetwork& videoNetwork() { return *video_; }
    const AdSettings& settings() const { return settings_; }
    World& world() const { return world_; }

    // The ad on screen, or null.
    const AdOverlay* overlay() const { return overlay_.get(); }
    bool showing() const { return overlay_ != nullptr; }

    // Used by the networks. False when an ad is already on screen.
    bool BeginShow(AdShowRequest request);
    // Runs `fn` in step 4 of the first frame whose unscaled time reaches now + `seconds`.
    void After(double seconds, std::function<void()> fn);

private:
    struct Timer {
        double due;
        uint64_t order;
        std::function<void()> fn;
    };

    World& world_;
    AdSettings settings_;
    std::vector<Timer> timers_;
    uint64_t nextTimer_ = 0;
    std::unique_ptr<AdOverlay> overlay_;
    // Declared last, so destroyed first: nothing of theirs outlives the timers and overlay.
    std::unique_ptr<RewardAdNetwork> reward_;
    std::unique_ptr<VideoAdNetwork> video_;
};

// Installs the ad system (or returns the one installed). Install it after the UI so a
// click on Skip or Close is taken in the same frame. Rates are clamped to [0, 1], times
// to be non-negative.
AdSystem& InstallAds(World& world, AdSettings settings = {});
AdSystem* GetAds(const World& world);

} // namespace cagebreak
