// cagebreak: the game. With --headless it runs windowless on virtual time.

#include "app/arena_run.h"
#include "app/backend_service.h"
#include "app/demo.h"
#include "app/options.h"
#include "hud/gui_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/app_loop.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"
#include "scenes/demo/demo_scene.h"

#include <cmath>
#include <cstdio>
#include <iostream>

using namespace cagebreak;

namespace {

int64_t HeadlessFrames(const app::Options& opt, double frame) {
    if (opt.frames) {
        return *opt.frames;
    }
    if (opt.seconds) {
        return static_cast<int64_t>(std::ceil(*opt.seconds / frame - 1e-9));
    }
    return 600;
}

// The media demo without a window: null renderer and audio, the same scene code.
int RunHeadlessMediaDemo(const app::Options& opt) {
    WorldOptions wo;
    wo.seed = opt.seed;
    World world(std::move(wo));
    RendererOptions ro;
    ro.null = true;
    ro.qualityLevel = opt.quality.value_or(kDefaultQualityLevel);
    InstallRenderer(world, ro);
    InstallInput(world);
    InstallUi(world);
    InstallAudio(world, AudioOptions{true, 1, false});
    world.RegisterScene(0, [](World& w) { scenes::BuildMediaDemo(w); });
    world.LoadSceneNow(0);
    constexpr double kFrame = 1.0 / 60.0;
    int64_t frames = HeadlessFrames(opt, kFrame);
    for (int64_t i = 0; i < frames; ++i) {
        world.Frame(kFrame);
    }
    std::cout << scenes::MediaDemoSummary(world) << "\n";
    return 0;
}

int RunWindow(const app::Options& opt) {
    WindowOptions wopt;
    wopt.fullscreen = opt.fullscreen;
    // The window outlives the world: GL objects are freed while its context is current.
    std::unique_ptr<Window> window = Window::Create(wopt);
    if (!window) {
        std::cerr << "cagebreak: cannot open a window (no display or no OpenGL 3.3); try --headless\n";
        return 1;
    }
    WorldOptions wo;
    wo.seed = opt.seed;
    wo.wallClock = std::make_unique<SystemWallClock>();
    World world(std::move(wo));
    RendererOptions ro;
    ro.window = window.get();
    // The stored quality level ("GraphicSetting", chosen in the settings panel) applies
    // unless the command line names one.
    int storedQuality = kDefaultQualityLevel;
    if (Preferences prefs(DefaultPreferencesPath()); prefs.HasKey("GraphicSetting")) {
        storedQuality = prefs.GetInt("GraphicSetting");
    }
    ro.qualityLevel = opt.quality.value_or(storedQuality);
    InstallRenderer(world, ro);
    InputSystem& input = InstallInput(world);
    input.SetMouseAsTouch(opt.touch);
    InstallUi(world, UiOptions{UiDrawMode::Gl});
    InstallAudio(world);
    // The back-end for the screens that sign in (the engine demo has none).
    std::unique_ptr<app::BackendService> backend;
    if (!opt.demo) {
        backend = app::BackendService::Start(world, opt.backend);
    }
    if (opt.arenaTest || opt.botsOnly) {
        ArenaRunSettings settings;
        settings.windowless = false;
        settings.autoConfirm = opt.autoConfirm || opt.botsOnly || !opt.screenshot.empty();
        settings.matchTime = opt.matchTime;
        settings.botsOnly = opt.botsOnly;
        settings.colorBlind = opt.colorBlind;
        settings.preferencesPath = DefaultPreferencesPath();
        if (backend) {
            settings.backend = backend->weakClient();
        }
        if (!SetUpArenaTest(world, settings)) {
            std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
            return 1;
        }
    } else {
        // The home scene is not written yet: the other window modes show the media demo.
        world.RegisterScene(0, [](World& w) { scenes::BuildMediaDemo(w); });
        world.LoadSceneNow(0);
    }
    AppLoopOptions loop;
    loop.frames = opt.frames;
    loop.screenshot = opt.screenshot;
    if (!loop.screenshot.empty() && !loop.frames) {
        loop.frames = 60;
    }
    return RunAppLoop(world, *window, loop);
}

int RunHeadless(const app::Options& opt) {
    WorldOptions wo;
    wo.seed = opt.seed;
    World world(std::move(wo));
    world.RegisterScene(0, app::BuildDemoScene);
    world.LoadSceneNow(0);
    constexpr double kFrame = 1.0 / 60.0;
    int64_t frames = 600;
    if (opt.frames) {
        frames = *opt.frames;
    } else if (opt.seconds) {
        frames = static_cast<int64_t>(std::ceil(*opt.seconds / kFrame - 1e-9));
    }
    for (int64_t i = 0; i < frames; ++i) {
        world.Frame(kFrame);
    }
    std::cout << app::DemoSummary(world) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::Options opt = app::ParseOptions(args);
    if (!opt.error.empty()) {
        std::cerr << "cagebreak: " << opt.error << "\n";
        return 2;
    }
    if (opt.help) {
        std::cout << app::HelpText();
        return 0;
    }
    if (opt.version) {
        std::cout << "cagebreak " << CAGEBREAK_VERSION << "\n";
        return 0;
    }
    if (opt.headless) {
        if (opt.botsOnly) {
            return app::RunBotsOnlyHeadless(opt);
        }
        if (opt.arenaTest) {
            return app::RunArenaTestHeadless(opt);
        }
        return opt.demo ? RunHeadlessMediaDemo(opt) : RunHeadless(opt);
    }
    return RunWindow(opt);
}
