/*
 * Serves a fixed set of placements to a single listener, each placement cycling through loading,
 * ready and showing. Initialize starts a load for each one; its answer passes through a timer and
 * then the dispatcher, and a failed load is retried without being asked for. Show hands a ready
 * placement to the overlay, and the end of that show reports a result and starts the next load.
 * The listener is looked up at the moment a callback runs.
 */
#include "platform/ads/ads.h"
#include "platform/core/log.h"

namespace cagebreak {

const char* ShowResultName(ShowResult r) {
    switch (r) {
    case ShowResult::Failed:
        return "Failed";
    case ShowResult::Skipped:
        return "Skipped";
    case ShowResult::Finished:
        return "Finished";
    }
    // Reached only by a value outside the enum.
    return "?";
}

VideoAdNetwork::VideoAdNetwork(AdSystem& system) : system_(system), self_(std::make_shared<VideoAdNetwork*>(this)) {
    // These two entries are the whole set: later code looks placements up with at or find, which
    // do not add any.
    placements_[kVideoPlacement].skippable = true;
    placements_[kRewardedVideoPlacement].skippable = false;
}

VideoAdNetwork::~VideoAdNetwork() = default;

void VideoAdNetwork::Attach(Handle<Component> listener) {
    // Attaching the same listener again, or replacing a destroyed one, is not logged.
    if (Current() != nullptr && !(listener == listener_)) {
        log::Info("Video ads: a new listener replaces the previous one");
    }
    listener_ = listener;
}

void VideoAdNetwork::RemoveListener(const Component& listener) {
    // The check keeps a screen that goes away late from removing the listener that has already
    // replaced it.
    if (listener_.RefersTo(&listener)) {
        listener_.reset();
    }
}

VideoAdListener* VideoAdNetwork::Current() const {
    // The handle is to a Component because that is what reveals destruction. The cast across to
    // the listener interface works since AddListener accepts only types derived from both, and a
    // null handle stays null.
    return dynamic_cast<VideoAdListener*>(listener_.get());
}

void VideoAdNetwork::Deliver(std::function<void(VideoAdListener&)> fn) {
    // The listener is looked up when the callback runs: a replacement hears what is
    // still on its way, a destroyed or removed one hears nothing.
    system_.world().dispatcher().Post([self = std::weak_ptr<VideoAdNetwork*>(self_), fn = std::move(fn)] {
        if (auto n = self.lock()) {
            if (VideoAdListener* l = (*n)->Current()) {
                fn(*l);
            }
        }
    });
}

void VideoAdNetwork::Error(const std::string& message) {
    // Logged here as well, so the message is not lost when there is no listener.
    log::Warning("Video ads: " + message);
    Deliver([message](VideoAdListener& l) { l.OnVideoAdError(message); });
}

void VideoAdNetwork::Initialize(const std::string& gameId, bool testMode) {
    if (initialized_) {
        log::Info("Video ads: already initialized");
        return;
    }
    // An empty id leaves initialized_ false, so a later call with a proper id still works.
    if (gameId.empty()) {
        Error("Initialize: empty game id");
        return;
    }
    initialized_ = true;
    gameId_ = gameId;
    testMode_ = testMode || system_.settings().testMode;
    for (auto& [id, p] : placements_) {
        Load(id);
    }
}

void VideoAdNetwork::Load(const std::string& placementId) {
    // at throws for an unknown name, so callers must pass a name already in the map.
    Placement& p = placements_.at(placementId);
    p.slot = Slot::Loading;
    const uint64_t load = ++p.load;
    system_.After(system_.settings().loadDelay, [this, placementId, load] {
        const AdSettings& s = system_.settings();
        std::string error;
        // Test mode skips only the fill draw; a test ad can still fail with a network error.
        if (system_.world().random().Chance(s.failureRate)) {
            error = "Network error loading placement " + placementId;
        } else if (!testMode_ && !system_.world().random().Chance(s.fillRate)) {
            error = "No fill for placement " + placementId;
        }
        // The state changes when the listener hears of it, so IsReady and ready agree.
        system_.world().dispatcher().Post([self = std::weak_ptr<VideoAdNetwork*>(self_), placementId, load, error] {
            auto n = self.lock();
            if (!n) {
                return;
            }
            VideoAdNetwork& net = **n;
            Placement& p = net.placements_.at(placementId);
            // Drops an answer whose load has been overtaken by a newer one or whose slot has moved
            // on.
            if (p.load != load || p.slot != Slot::Loading) {
                return;
            }
            if (error.empty()) {
                p.slot = Slot::Ready;
                if (VideoAdListener* l = net.Current()) {
                    l->OnVideoAdReady(placementId);
                }
                return;
            }
            p.slot = Slot::Idle;
            log::Warning("Video ads: " + error);
            if (VideoAdListener* l = net.Current()) {
                l->OnVideoAdError(error);
            }
            // Each failure schedules one more attempt. With the defaults the next answer comes
            // about 10 + 1.5 = 11.5 seconds after the error.
            net.system_.After(net.system_.settings().retryDelay, [&net, placementId] {
                if (net.placements_.at(placementId).slot == Slot::Idle) {
                    net.Load(placementId);
                }
            });
        });
    });
}

bool VideoAdNetwork::IsReady(const std::string& placementId) const {
    auto it = placements_.find(placementId);
    // The overlay is shared, so an ad of the other network also makes this false. An unknown
    // placement is simply not ready.
    return initialized_ && it != placements_.end() && it->second.slot == Slot::Ready && !system_.showing();
}

void VideoAdNetwork::Show(const std::string& placementId) {
    if (!initialized_) {
        Error("Show " + placementId + ": not initialized");
        return;
    }
    auto it = placements_.find(placementId);
    if (it == placements_.end()) {
        Error("Show: unknown placement " + placementId);
        return;
    }
    if (it->second.slot != Slot::Ready) {
        Error("Show: placement " + placementId + " is not ready");
        return;
    }
    AdShowRequest r;
    r.title = (testMode_ ? "Test video - " : "Video - ") + placementId;
    r.skippable = it->second.skippable;
    r.ended = [this, placementId](AdShowEnd end, bool played) {
        // Stays Failed when the show broke off, timed out or was removed before the ad's end. For
        // a 15 second ad, removal at 8 seconds gives Failed and at 20 seconds Finished.
        ShowResult result = ShowResult::Failed;
        if (end == AdShowEnd::Skipped) {
            result = ShowResult::Skipped;
        } else if (end == AdShowEnd::Closed || played) {
            // Played to its end: closing it, or never closing it, does not take that back.
            result = ShowResult::Finished;
        }
        log::Info(std::string("Video ads: ") + placementId + " ended " + ShowResultName(result));
        Deliver([placementId, result](VideoAdListener& l) { l.OnVideoAdFinished(placementId, result); });
        // Moves the slot from Showing to Loading; without this the placement would never become
        // ready again.
        Load(placementId);
    };
    // On refusal the slot is still Ready, so the loaded ad is kept for a later Show.
    if (!system_.BeginShow(std::move(r))) {
        Error("Show " + placementId + ": another ad is on screen");
        return;
    }
    // The overlay reports an end only from Input, not while BeginShow builds it, so this cannot
    // overwrite the Loading state set by the ended callback.
    it->second.slot = Slot::Showing;
    Deliver([placementId](VideoAdListener& l) { l.OnVideoAdStarted(placementId); });
}

} // namespace cagebreak
