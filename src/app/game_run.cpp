/*
 * Sets up the home and arena scenes in a world and can play through them without a window.
 * SetUpGame reads the content tables, installs the systems, registers both scenes and loads the
 * home scene, for windowed and windowless callers alike. RunGameHeadless starts a back-end, calls
 * SetUpGame, adds an unattended player and steps frames until that player is done, stuck or out of
 * time. It then flushes pending writes and reads the stored profile back, which ProfileLine
 * formats.
 */
#include "app/game_run.h"

#include "app/autoplay.h"
#include "app/backend_service.h"
#include "match/arena_manager.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/protocol.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"
#include "scenes/arena_scene.h"
#include "scenes/arena_session.h"
#include "scenes/home_scene.h"

#include <cmath>
#include <iostream>
#include <thread>

namespace cagebreak::app {

bool SetUpGame(World& world, const GameRunSettings& settings) {
    // Read before anything is installed, so a failure returns with the world untouched.
    auto content = LoadContentTables(ContentDir());
    if (!content) {
        return false;
    }
    InstallGameSystems(world, settings.windowless, true, NavCacheDir());
    // After the UI, so a click on an ad's buttons is taken in the same frame.
    InstallAds(world, settings.ads);

    HomeSceneOptions home;
    home.content = *content;
    home.backend = settings.backend;
    home.devAccount = settings.devAccount;
    if (!settings.backendUrl.empty()) {
        home.probeUrl = settings.backendUrl + std::string(protocol::kHealthPath);
    }
    // The options are captured by value, since the builder may run again after this function's
    // locals are gone.
    world.RegisterScene(kHomeSceneIndex, [home](World& w) { BuildHomeScene(w, home); });

    ArenaRunSettings arena;
    arena.windowless = settings.windowless;
    arena.navCacheDir = NavCacheDir();
    arena.colorBlind = settings.colorBlind;
    arena.preferencesPath = settings.preferencesPath;
    arena.backend = settings.backend;
    arena.autopilot = settings.autopilot;
    // Registered before the home scene is loaded, so both scenes are known by the time that one is
    // built.
    RegisterArenaScene(world, arena, *content);
    world.LoadSceneNow(kHomeSceneIndex);
    return true;
}

// A key missing from the data shows as "?": with only coin = 120 stored, the line starts "profile:
// coin=120 diamond=?".
std::string ProfileLine(const std::map<std::string, std::string>& data) {
    auto get = [&data](const char* key) {
        auto it = data.find(key);
        return it == data.end() ? std::string("?") : it->second;
    };
    return "profile: coin=" + get("coin") + " diamond=" + get("diamond") + " heroes=" + get("heroes") +
           " character_use=" + get("character_use") + " matchs=" + get("matchs");
}

int RunGameHeadless(const Options& opt, std::ostream& out) {
    WorldOptions wo;
    wo.seed = opt.seed;
    World world(std::move(wo));
    // Declared after the world, so it is destroyed before the world on every return.
    std::unique_ptr<BackendService> backend = BackendService::Start(world, opt.backend);
    if (!backend) {
        std::cerr << "cagebreak: the back-end did not start (see the log)\n";
        return 1;
    }
    GameRunSettings settings;
    settings.backend = backend->weakClient();
    settings.backendUrl = backend->baseUrl();
    settings.devAccount = opt.devAccount;
    settings.autopilot = true;
    if (!SetUpGame(world, settings)) {
        std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
        return 1;
    }
    auto& player = world.CreateObject("Autoplayer").AddComponent<Autoplayer>();
    player.seed = opt.seed;
    player.onScreen = [&out](const std::string& screen) { out << "screen: " << screen << std::endl; };

    // Virtual time at 60 frames a second; answers from the back-end arrive on real threads,
    // so a frame also gives them a moment.
    constexpr double kFrame = 1.0 / 60.0;
    // The limit counts virtual time: the default of 3600 s comes to about 216000 frames, however
    // long they really take.
    const int64_t limit = static_cast<int64_t>(opt.seconds.value_or(3600) / kFrame);
    int64_t frame = 0;
    for (; frame < limit && !player.done() && player.failure().empty(); ++frame) {
        world.Frame(kFrame);
        // Outside a match a person's pace: requests in flight get real time to answer.
        if (ArenaManager::Instance() == nullptr) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        backend->WaitForAnswers(std::chrono::microseconds(500));
    }
    if (!player.done()) {
        std::cerr << "cagebreak: autoplay did not finish ("
                  << (player.failure().empty() ? "out of time" : "stuck on " + player.failure()) << ")\n";
        return 1;
    }
    // Every queued write first, then the profile as the back-end has it.
    if (!backend->Flush(std::chrono::seconds(5))) {
        // Only a warning: the run still reads back what was stored and can return 0.
        std::cerr << "cagebreak: some profile writes did not land\n";
    }
    backend::KeyValues stored;
    bool answered = false;
    bool ok = false;
    backend::Lifetime life;
    backend->client().GetPlayerData(
        backend->client().PlayerId(), life.Token(),
        [&](const backend::PlayerData& d) {
            stored = d.data;
            answered = ok = true;
        },
        [&](const backend::BackendError& e) {
            log::Error("autoplay: reading the profile back failed: " + e.report);
            answered = true;
        });
    // Up to 3000 rounds, each sleeping at least 1 ms, give the answer at least 3 s of real time.
    // Afterwards ok is still false both when an error came back and when nothing did.
    for (int i = 0; i < 3000 && !answered; ++i) {
        world.Frame(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ok) {
        std::cerr << "cagebreak: the profile could not be read back\n";
        return 1;
    }
    out << ProfileLine(stored) << std::endl;
    return 0;
}

} // namespace cagebreak::app
