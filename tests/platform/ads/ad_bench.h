#pragma once
// A windowless world (null renderer, input, UI) with the ad system installed, driven in
// quarter-second frames so unscaled time adds up exactly, and helpers to tap widgets.

#include "platform/ads/ads.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/ui/theme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cagebreak::testing {

// Settings where nothing is left to chance unless a test asks for it.
inline AdSettings SureAds() {
    AdSettings s;
    s.fillRate = 1;
    s.failureRate = 0;
    s.showFailureRate = 0;
    s.loadDelay = 1;
    s.retryDelay = 2;
    s.adLength = 6;
    s.skipAfter = 2;
    s.timeout = 20;
    return s;
}

struct AdBench {
    static constexpr double kDt = 0.25;

    explicit AdBench(const AdSettings& settings = SureAds(), uint64_t seed = 1)
        : world(WorldOptions{seed, nullptr, {}}) {
        RendererOptions o;
        o.null = true;
        InstallRenderer(world, o);
        input = &InstallInput(world);
        ui = &InstallUi(world);
        ads = &InstallAds(world, settings);
        gameCanvas = &theme::CreateCanvas(world, "Game");
    }

    void Frame() { world.Frame(kDt); }
    void Run(double seconds) {
        for (int i = 0, n = static_cast<int>(seconds / kDt + 0.5); i < n; ++i) {
            Frame();
        }
    }
    // Down and up at a screen point, each in its own frame.
    void Tap(Vec2 p) {
        input->Queue(InputEvent::MouseDown(MouseButton::Left, p));
        Frame();
        input->Queue(InputEvent::MouseUp(MouseButton::Left, p));
        Frame();
    }
    static Vec2 CentreOf(const Component* c) {
        return c != nullptr ? c->GetComponent<RectTransform>()->screenRect().center() : Vec2(-1);
    }
    void TapSkip() { Tap(CentreOf(ads->overlay() ? ads->overlay()->skipButton() : nullptr)); }
    void TapClose() { Tap(CentreOf(ads->overlay() ? ads->overlay()->closeButton() : nullptr)); }

    World world;
    InputSystem* input = nullptr;
    UiSystem* ui = nullptr;
    AdSystem* ads = nullptr;
    GameObject* gameCanvas = nullptr;
};

// Hears the second network and writes down what it heard.
class VideoLog : public Component, public VideoAdListener {
public:
    void OnVideoAdReady(const std::string& p) override { Add("ready:" + p); }
    void OnVideoAdStarted(const std::string& p) override { Add("started:" + p); }
    void OnVideoAdFinished(const std::string& p, ShowResult r) override {
        Add("finished:" + p + ":" + ShowResultName(r));
    }
    void OnVideoAdError(const std::string& m) override { Add("error:" + m); }
    std::vector<std::string> log;
    // Also written here, when set: a log the test keeps after the listener is destroyed.
    std::shared_ptr<std::vector<std::string>> kept;

private:
    void Add(const std::string& line) {
        log.push_back(line);
        if (kept) {
            kept->push_back(line);
        }
    }
};

// An owner for the first network's handlers.
class AdOwner : public Component {};

} // namespace cagebreak::testing
