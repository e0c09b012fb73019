/*
 * Plays simulated ads on a full-screen overlay and keeps the timers that answer ad loads. Each
 * frame Input first runs the due timers, then ticks the overlay if there is one; when Tick reports
 * an end, the overlay is torn down before the request's ended callback hears of it. Both networks
 * get the screen through BeginShow, which allows one overlay at a time. All times are read from
 * the world's unscaled clock. Settings are sanitized once, on construction, so the rest can rely
 * on finite, non-negative times and rates in [0, 1].
 */
#include "platform/ads/ads.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/ui/theme.h"

#include <algorithm>
#include <cmath>

namespace cagebreak {
namespace {

// Clamping alone would let NaN through, so a non-finite rate takes the default instead. For
// fillRate, 1.7 becomes 1, -0.2 becomes 0 and NaN becomes 0.9.
double Rate(double v, double fallback) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : fallback;
}
double Seconds(double v, double fallback) {
    return std::isfinite(v) ? std::max(v, 0.0) : fallback;
}

AdSettings Sanitized(AdSettings s) {
    // A default-constructed AdSettings supplies the fallbacks, so the defaults are written down
    // only in the struct.
    const AdSettings d;
    s.fillRate = Rate(s.fillRate, d.fillRate);
    s.failureRate = Rate(s.failureRate, d.failureRate);
    s.showFailureRate = Rate(s.showFailureRate, d.showFailureRate);
    s.loadDelay = Seconds(s.loadDelay, d.loadDelay);
    s.retryDelay = Seconds(s.retryDelay, d.retryDelay);
    s.adLength = Seconds(s.adLength, d.adLength);
    s.skipAfter = Seconds(s.skipAfter, d.skipAfter);
    s.timeout = Seconds(s.timeout, d.timeout);
    return s;
}

} // namespace

// --- The overlay -----------------------------------------------------------------------------

AdOverlay::AdOverlay(World& world, const AdSettings& settings, AdShowRequest request)
    : world_(world), settings_(settings), request_(std::move(request)), start_(world.time().unscaledTime) {
    using namespace theme;
    // The test for > 0 comes first so that a rate of 0 draws nothing from the seeded generator and
    // leaves later load outcomes unchanged.
    if (settings.showFailureRate > 0 && world.random().Chance(settings.showFailureRate)) {
        // A 15 second ad breaks off between 3 and 12 seconds in.
        failAt_ = settings.adLength * world.random().Range(0.2f, 0.8f);
    }

    GameObject& root = CreateCanvas(world, "AdOverlay", settings.overlaySortOrder);
    // The ad belongs to the network, not to a scene: a scene load must not cut it short.
    world.DontDestroyOnLoad(root);
    root_ = Handle<GameObject>(&root);

    // Opaque and a raycast target over the whole screen: nothing below can be touched.
    CreateOverlay(root, "Blocker", Color(0.01f, 0.01f, 0.03f, 0.97f));
    GameObject& picture = CreatePanel(root, "Picture", Layout::Center(Vec2(880, 500)), kPanelLight);
    CreateImage(picture, "Icon", Sprite::MakeIcon(Icon::Video), Layout::Center(Vec2(180, 180), Vec2(0, 40)), kAccent);
    CreateText(picture, "Caption", settings.testMode ? "Test ad" : "Advertisement",
               Layout::Center(Vec2(800, 60), Vec2(0, -130)), 34, kTextDim, true);
    CreateText(root, "Title", request_.title, Layout::At(Vec2(0, 1), Vec2(40, -30), Vec2(700, 50)), 26, kTextDim, false,
               HAlign::Left);
    countdown_ =
        Handle<Text>(&CreateNumber(root, "Countdown", "", Layout::At(Vec2(1, 1), Vec2(-40, -30), Vec2(140, 70))));

    Button& skip = CreateButton(root, "Skip", "Skip", Layout::At(Vec2(1, 0), Vec2(-40, 40), Vec2(220, 90)), kPanel, 30);
    Button& close =
        CreateIconButton(root, "Close", Icon::Close, Layout::At(Vec2(1, 1), Vec2(-40, -30), Vec2(90, 90)), kDanger);
    // The buttons only raise flags: the show ends in Tick, outside the UI's event pass.
    skip.onClick.AddListener([c = clicks_] { c->skip = true; });
    // Both lambdas share ownership of the flags instead of capturing this, so a click handler that
    // outlives the overlay object still writes to live memory.
    close.onClick.AddListener([c = clicks_] { c->close = true; });
    skip.gameObject().SetActive(false);
    close.gameObject().SetActive(false);
    skip_ = Handle<Button>(&skip);
    close_ = Handle<Button>(&close);
    // Sets the first countdown text and button visibility. The result can be dropped because an
    // end that is already due is reported again by the next Tick.
    Tick(start_);
}

AdOverlay::~AdOverlay() {
    if (GameObject* r = root_.get()) {
        world_.Destroy(*r);
    }
}

// The order of the checks decides which end is reported: removal, time-out, then failure before
// skip while the ad plays. With the defaults, a jump from 14 to 46 seconds gives TimedOut with
// played_ still false, and playedThrough is not called.
std::optional<AdShowEnd> AdOverlay::Tick(double now) {
    if (root_.get() == nullptr) {
        return AdShowEnd::Removed;
    }
    elapsed_ = now - start_;
    if (elapsed_ >= settings_.timeout) {
        return AdShowEnd::TimedOut;
    }
    if (!played_) {
        if (failAt_ >= 0 && elapsed_ >= failAt_) {
            return AdShowEnd::Failed;
        }
        // Tested before the ad's end, so a skip clicked in the frame that reaches adLength still
        // counts as Skipped.
        if (clicks_->skip) {
            return AdShowEnd::Skipped;
        }
        if (elapsed_ >= settings_.adLength) {
            // Once set, this branch is not entered again, which is what makes playedThrough run
            // once.
            played_ = true;
            if (request_.playedThrough) {
                request_.playedThrough();
            }
        }
    } else if (clicks_->close) {
        return AdShowEnd::Closed;
    }

    if (Text* t = countdown_.get()) {
        // Rounded up: 4.2 seconds into a 15 second ad, 10.8 remain and the text reads 11.
        t->text = played_ ? "" : FormatInt(static_cast<int64_t>(std::ceil(settings_.adLength - elapsed_)));
    }
    if (Button* b = skip_.get()) {
        b->gameObject().SetActive(!played_ && request_.skippable && elapsed_ >= settings_.skipAfter);
    }
    if (Button* b = close_.get()) {
        b->gameObject().SetActive(played_);
    }
    return std::nullopt;
}

// --- The system ------------------------------------------------------------------------------

AdSystem::AdSystem(World& world, AdSettings settings)
    : world_(world), settings_(Sanitized(std::move(settings))), reward_(std::make_unique<RewardAdNetwork>(*this)),
      video_(std::make_unique<VideoAdNetwork>(*this)) {}

AdSystem::~AdSystem() = default;

void AdSystem::After(double seconds, std::function<void()> fn) {
    // The running number breaks ties, so timers due at the same instant run in the order they were
    // added.
    timers_.push_back(Timer{world_.time().unscaledTime + std::max(seconds, 0.0), nextTimer_++, std::move(fn)});
}

// A refused request is dropped without calling either of its callbacks, so the caller must deal
// with false itself.
bool AdSystem::BeginShow(AdShowRequest request) {
    if (overlay_) {
        return false;
    }
    log::Info("Ad overlay: showing " + request.title);
    overlay_ = std::make_unique<AdOverlay>(world_, settings_, std::move(request));
    return true;
}

void AdSystem::Input() {
    const double now = world_.time().unscaledTime;
    // Due timers in due order; timers they add wait for a later frame.
    std::vector<Timer> due;
    // Due timers are moved out before any of them runs, because a callback may call After and grow
    // timers_ during the loop.
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->due <= now) {
            due.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(due.begin(), due.end(),
              [](const Timer& a, const Timer& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    for (Timer& t : due) {
        t.fn();
    }

    if (overlay_) {
        if (std::optional<AdShowEnd> end = overlay_->Tick(now)) {
            // Both values must be taken before reset destroys the overlay that holds them. With
            // overlay_ already empty, the callback could begin another show.
            bool played = overlay_->playedThrough();
            auto ended = std::move(overlay_->request().ended);
            overlay_.reset(); // off the screen before anyone hears of it
            if (ended) {
                ended(*end, played);
            }
        }
    }
}

AdSystem& InstallAds(World& world, AdSettings settings) {
    // When a system is already installed, the settings passed in are ignored.
    if (AdSystem* a = world.GetSystem<AdSystem>()) {
        return *a;
    }
    return world.AddSystem<AdSystem>(world, std::move(settings));
}

AdSystem* GetAds(const World& world) {
    return world.GetSystem<AdSystem>();
}

} // namespace cagebreak
