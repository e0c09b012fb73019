// cagebreak: the game. With --headless it runs windowless on virtual time.

#include "app/arena_run.h"
#include "app/autoplay.h"
#include "app/backend_service.h"
#include "app/balance.h"
#include "app/game_run.h"
#include "app/match_replay.h"
#include "app/options.h"
#include "app/replay_camera.h"
#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/app_loop.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"
#include "scenes/arena_session.h"
#include "scenes/demo/demo_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

using namespace cagebreak;
using app::Autoplayer;
using app::GameRunSettings;
using app::SetUpGame;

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
    InstallWindowlessPresentation(world, opt.quality);
    world.RegisterScene(0, [](World& w) { scenes::BuildMediaDemo(w); });
    world.LoadSceneNow(0);
    // Every frame advances by the same step whatever the real time, so --seconds counts game time
    // here.
    constexpr double kFrame = 1.0 / 60.0;
    int64_t frames = HeadlessFrames(opt, kFrame);
    for (int64_t i = 0; i < frames; ++i) {
        world.Frame(kFrame);
    }
    std::cout << scenes::MediaDemoSummary(world) << "\n";
    return 0;
}

// Runs one windowed session and returns the exit code. After the window, clock, world and systems
// are up, one mode is chosen: a recorded or replayed arena match, a plain arena match, the media
// demo or the whole game. The loop options are then fitted to that mode, and the loop's code may
// be changed afterwards by what the run found. Locals are destroyed in reverse order, so moving
// the declarations of window, recorder, replayer, world or back-end changes what is still alive
// during teardown.
int RunWindow(const app::Options& opt) {
    WindowOptions wopt;
    wopt.fullscreen = opt.fullscreen;
    wopt.width = opt.windowWidth;
    wopt.height = opt.windowHeight;
    // The window outlives the world: GL objects are freed while its context is current.
    std::unique_ptr<Window> window = Window::Create(wopt);
    if (!window) {
        std::cerr << "cagebreak: cannot open a window (no display or no OpenGL 3.3); try --headless\n";
        return 1;
    }
    // A recorded run keeps the clock's readings; a replay plays them back. Either outlives the world.
    bool recordedRun = opt.arenaTest && (!opt.record.empty() || opt.autoplay);
    // At most one of these two is created, and the code below tells the modes apart by which
    // pointer is set. --arena-test with --autoplay creates a recorder even without --record; the
    // recording is then not saved.
    std::unique_ptr<app::MatchRecorder> recorder;
    std::unique_ptr<app::MatchReplayer> replayer;
    WorldOptions wo;
    wo.seed = opt.seed;
    if (recordedRun) {
        recorder = std::make_unique<app::MatchRecorder>(app::RecordingHeader(opt));
        wo.wallClock = recorder->MakeClock(std::make_unique<SystemWallClock>());
    } else if (!opt.replay.empty()) {
        auto loaded = app::MatchReplayer::Load(opt.replay);
        if (auto* error = std::get_if<std::string>(&loaded)) {
            std::cerr << "cagebreak: " << *error << "\n";
            return 2;
        }
        replayer = std::make_unique<app::MatchReplayer>(std::move(std::get<replay::Recording>(loaded)));
        // The recording's seed replaces --seed, since the replayed match has to start from the
        // same random state as the recorded one.
        wo.seed = replayer->recording().seed;
        wo.wallClock = replayer->MakeClock();
    } else {
        wo.wallClock = std::make_unique<SystemWallClock>();
    }
    World world(std::move(wo));
    RendererOptions ro;
    ro.window = window.get();
    // The command line's level, else the one chosen in the settings panel ("GraphicSetting"),
    // else the renderer picks one for the device.
    ro.qualityLevel = opt.quality;
    if (const auto& prefs = world.preferences(); !ro.qualityLevel && prefs->HasKey("GraphicSetting")) {
        ro.qualityLevel = prefs->GetInt("GraphicSetting");
    }
    InstallRenderer(world, ro);
    InputSystem& input = InstallInput(world);
    input.SetMouseAsTouch(opt.touch);
    InstallUi(world, UiOptions{UiDrawMode::Gl});
    InstallAudio(world);
    // The back-end for the screens that sign in (the engine demo has none).
    std::unique_ptr<app::BackendService> backend;
    // Set only in the whole-game branch. Autoplay in a recorded arena match goes through
    // AddArenaAutoplay and leaves this null, so the checks on it further down do not apply there.
    app::Autoplayer* autoplayer = nullptr;
    if (!opt.demo) {
        // A failed start is not fatal yet: the arena modes go ahead without a client, and only the
        // whole game refuses to run.
        backend = app::BackendService::Start(world, opt.backend);
    }
    // A test-arena match in this window, on the embedded or given back-end.
    auto setUpArena = [&](ArenaRunSettings settings) {
        // The settings are the lambda's own copy, and these values override whatever the caller or
        // a recording put there.
        settings.windowless = false;
        settings.preferencesPath = DefaultPreferencesPath();
        settings.navCacheDir = app::NavCacheDir();
        if (backend) {
            settings.backend = backend->weakClient();
        }
        if (!SetUpArenaTest(world, settings)) {
            std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
            return false;
        }
        return true;
    };
    // Tested before --arena-test, because a recorded run has that option set too and would
    // otherwise take the plain branch. Recording and replaying both derive their match settings
    // through RecordedSettings, so the two start from the same translation of the header.
    if (recorder || replayer) {
        if (!setUpArena(app::RecordedSettings(recorder ? recorder->recording() : replayer->recording()))) {
            return 1;
        }
        if (recorder) {
            recorder->Attach(world);
            if (opt.autoplay) {
                app::AddArenaAutoplay(world, opt.seed);
            }
        } else {
            replayer->Attach(world);
            world.CreateObject("ReplayCamera").AddComponent<app::ReplayCamera>();
        }
    } else if (opt.arenaTest || opt.botsOnly) {
        ArenaRunSettings settings;
        // Bots-only and screenshot runs turn this on even when the option was not given.
        settings.autoConfirm = opt.autoConfirm || opt.botsOnly || !opt.screenshot.empty();
        settings.matchTime = opt.matchTime;
        settings.botsOnly = opt.botsOnly;
        settings.colorBlind = opt.colorBlind;
        if (!setUpArena(settings)) {
            return 1;
        }
    } else if (opt.demo) {
        world.RegisterScene(0, [](World& w) { scenes::BuildMediaDemo(w); });
        world.LoadSceneNow(0);
    } else {
        if (!backend) {
            std::cerr << "cagebreak: the back-end did not start (see the log)\n";
            return 1;
        }
        GameRunSettings settings;
        settings.windowless = false;
        settings.backend = backend->weakClient();
        settings.backendUrl = backend->baseUrl();
        settings.devAccount = opt.devAccount;
        // --autoplay acts twice in this mode: this flag hands the hero to a bot brain during
        // matches, and the Autoplayer component added below works through the screens.
        settings.autopilot = opt.autoplay;
        settings.colorBlind = opt.colorBlind;
        settings.preferencesPath = DefaultPreferencesPath();
        if (!SetUpGame(world, settings)) {
            std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
            return 1;
        }
        if (opt.autoplay) {
            autoplayer = &world.CreateObject("Autoplayer").AddComponent<Autoplayer>();
            autoplayer->seed = opt.seed;
            autoplayer->onScreen = [](const std::string& screen) { std::cout << "screen: " << screen << std::endl; };
        }
    }
    AppLoopOptions loop;
    loop.frames = opt.frames;
    loop.screenshot = opt.screenshot;
    if (replayer) {
        const app::MatchReplayer* r = replayer.get();
        // Each frame takes its length from the recording. The raw pointer stays valid because the
        // replayer lives until this function returns, after the loop has ended.
        loop.frameLength = [r](int64_t frame) { return r->FrameLength(static_cast<size_t>(frame)); };
        int64_t all = static_cast<int64_t>(replayer->frameCount());
        // A replay cannot run past its recording: with 900 recorded frames, --frames 300 plays
        // 300, while --frames 2000 or no option plays 900.
        loop.frames = std::min(loop.frames.value_or(all), all);
    } else if (recorder) {
        // The recording ends with the frame that shows the results.
        loop.afterFrame = [](int64_t) {
            // The callback returns true to go on. While there is no arena manager the run
            // continues; it stops after the first frame on which a manager reports that the
            // results are shown.
            ArenaManager* am = ArenaManager::Instance();
            return am == nullptr || !am->resultsShown();
        };
    }
    if (!loop.screenshot.empty() && !loop.frames) {
        // Reached only when neither --frames nor a replay has set a count, so a replay with a
        // screenshot keeps its own length.
        loop.frames = 60;
    }
    if (autoplayer != nullptr) {
        std::string dir = opt.screenshotDir;
        if (!dir.empty()) {
            std::error_code ec;
            // This overload reports a failure through ec instead of throwing, and a folder that
            // already exists is not an error.
            std::filesystem::create_directories(dir, ec);
            if (ec) {
                std::cerr << "cagebreak: cannot make the screenshot folder '" << dir << "': " << ec.message() << "\n";
                return 2;
            }
        }
        Handle<app::Autoplayer> player(autoplayer);
        // The callback holds a handle and not the pointer, so it can notice that the player is
        // gone and end the loop. It cannot displace the recorder's callback, because a recorded
        // run leaves autoplayer null.
        loop.afterFrame = [&world, dir, player](int64_t) {
            app::Autoplayer* p = player.get();
            if (p == nullptr) {
                return false;
            }
            // The request is taken before the folder is checked, so this happens even when no
            // picture will be written. A failed capture is reported but does not stop the run.
            if (auto shot = p->TakeScreenshotRequest(); shot && !dir.empty()) {
                Renderer* r = GetRenderer(world);
                if (r == nullptr || !r->CaptureScreenshot(dir + "/" + *shot + ".png")) {
                    std::cerr << "cagebreak: the screenshot of " << *shot << " could not be written\n";
                }
            }
            if (!p->failure().empty()) {
                std::cerr << "cagebreak: autoplay stuck on the " << p->failure() << " screen\n";
                return false;
            }
            return !p->done();
        };
    }
    int code = RunAppLoop(world, *window, loop);
    if (recorder) {
        if (!opt.record.empty()) {
            // A failed save returns 1 at once, whatever the loop returned, and skips the closing
            // line.
            if (auto error = recorder->Save(opt.record)) {
                std::cerr << "cagebreak: " << *error << "\n";
                return 1;
            }
        }
        app::PrintMatchEnd(world, "recorded " + std::to_string(recorder->recording().frames.size()) + " frames" +
                                      (opt.record.empty() ? "" : " to " + opt.record));
    } else if (replayer) {
        app::PrintMatchEnd(world, "replayed " + std::to_string(replayer->framesPlayed()) + " frames of " + opt.replay);
        if (replayer->mismatches() > 0) {
            std::cerr << "cagebreak: the replay went its own way in " << replayer->mismatches() << " frames\n";
            // Code 3 marks a replay that diverged, but it only replaces success: if the loop
            // returned 1, the result stays 1.
            code = code == 0 ? 3 : code;
        }
    }
    if (autoplayer != nullptr && !autoplayer->done()) {
        code = code == 0 ? 1 : code;
    }
    return code;
}

} // namespace

// Checks the options in a fixed order, then hands over to one runner whose result becomes the exit
// code. Bad options and combinations return 2. --help is answered before the combinations are
// checked, --version only after the --record and --replay checks, so --version with --record but
// no --arena-test still ends in an error.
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
    if (!opt.record.empty() && !opt.arenaTest) {
        std::cerr << "cagebreak: --record records a test-arena match: add --arena-test\n";
        return 2;
    }
    if (!opt.replay.empty() && (opt.arenaTest || opt.botsOnly || opt.demo || opt.autoplay || opt.balance)) {
        std::cerr << "cagebreak: --replay takes the match from its file: leave out --arena-test, --bots-only, "
                     "--demo, --autoplay and --balance\n";
        return 2;
    }
    if (opt.version) {
        std::cout << "cagebreak " << CAGEBREAK_VERSION << "\n";
        return 0;
    }
    if (opt.balance && !opt.headless) {
        std::cerr << "cagebreak: --balance runs windowless: add --headless\n";
        return 2;
    }
    if (opt.headless) {
        // The first match wins, so the order of these tests is the precedence between modes. The
        // recording test has to stay above the plain --arena-test one, since both need that option
        // and the plain one would take every recorded run. With --balance and --bots-only
        // together, the balance run is played.
        if (!opt.replay.empty()) {
            return app::RunReplayHeadless(opt);
        }
        if (opt.arenaTest && (!opt.record.empty() || opt.autoplay)) {
            return app::RunArenaRecordHeadless(opt);
        }
        if (opt.balance) {
            return app::RunBalanceHeadless(opt);
        }
        if (opt.botsOnly) {
            return app::RunBotsOnlyHeadless(opt);
        }
        if (opt.arenaTest) {
            return app::RunArenaTestHeadless(opt);
        }
        // Windowless, nobody can press anything: the game is played by the unattended player.
        return opt.demo ? RunHeadlessMediaDemo(opt) : app::RunGameHeadless(opt, std::cout);
    }
    return RunWindow(opt);
}
