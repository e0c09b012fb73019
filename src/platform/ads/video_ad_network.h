#pragma once
// The second ad network: fixed placements, one listener, show by placement name.
//
//   network.AddListener(*this);          // a Component that is also a VideoAdListener
//   network.Initialize("game-id", testMode);
//   if (network.IsReady(kVideoPlacement)) network.Show(kVideoPlacement);
//
// After Initialize every placement loads (answered after the load delay: ready, or an
// error and a retry); a shown placement loads its next ad when the show ends. A show
// reports started, then exactly one finished(placement, result) or error(message),
// within the show time-out even if the viewer never closes the overlay. Callbacks run
// at the start of a frame on the main thread (never inside Show), to whoever is the
// listener then; with none, or once it is destroyed, they are dropped.

#include "platform/core/component.h"
#include "platform/core/handle.h"

#include <concepts>
#include <map>
#include <memory>
#include <string>

namespace cagebreak {

class AdSystem;

inline constexpr const char* kVideoPlacement = "video";                 // skippable interstitial
inline constexpr const char* kRewardedVideoPlacement = "rewardedVideo"; // not skippable

enum class ShowResult { Failed, Skipped, Finished };

const char* ShowResultName(ShowResult r);

class VideoAdListener {
public:
    virtual ~VideoAdListener() = default;
    virtual void OnVideoAdReady(const std::string& /*placementId*/) {}
    virtual void OnVideoAdStarted(const std::string& /*placementId*/) {}
    virtual void OnVideoAdFinished(const std::string& /*placementId*/, ShowResult /*result*/) {}
    virtual void OnVideoAdError(const std::string& /*message*/) {}
};

class VideoAdNetwork {
public:
    explicit VideoAdNetwork(AdSystem& system);
    ~VideoAdNetwork();
    VideoAdNetwork(const VideoAdNetwork&) = delete;
    VideoAdNetwork& operator=(const VideoAdNetwork&) = delete;

    // Starts loading every placement. Test mode (here or in the settings) serves test ads,
    // which always fill. A second call is ignored; an empty game id is an error.
    void Initialize(const std::string& gameId, bool testMode);
    bool initialized() const { return initialized_; }
    bool testMode() const { return testMode_; }
    const std::string& gameId() const { return gameId_; }

    // At most one listener: adding one replaces the previous (the newest screen manager
    // wins, as singletons do). A destroyed listener counts as none.
    template <typename T>
    requires std::derived_from<T, Component> && std::derived_from<T, VideoAdListener>
    void AddListener(T& listener) { Attach(Handle<Component>(&listener)); }
    // Removes it only if it is the current listener.
    void RemoveListener(const Component& listener);
    bool hasListener() const { return Current() != nullptr; }

    bool IsReady(const std::string& placementId) const;
    void Show(const std::string& placementId);

private:
    enum class Slot { Idle, Loading, Ready, Showing };
    struct Placement {
        Slot slot = Slot::Idle;
        bool skippable = false;
        uint64_t load = 0;
    };

    void Attach(Handle<Component> listener);
    VideoAdListener* Current() const;
    void Load(const std::string& placementId);
    // Calls `fn` on the listener at the start of the next frame, if there is one then.
    void Deliver(std::function<void(VideoAdListener&)> fn);
    void Error(const std::string& message);

    AdSystem& system_;
    std::shared_ptr<VideoAdNetwork*> self_;
    Handle<Component> listener_;
    std::map<std::string, Placement> placements_;
    std::string gameId_;
    bool initialized_ = false;
    bool testMode_ = false;
};

} // namespace cagebreak
