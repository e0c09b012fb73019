#include "app/arena_run.h"

#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "match/character.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "profile/game_manager_all.h"
#include "scenes/arena_scene.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace cagebreak::app {

namespace {

// Presses the tutorial's OK and the banner's control after a moment, as a player would,
// for runs nobody watches. Counts real time: both wait with the game frozen.
class AutoConfirm : public Component {
public:
    double delay = 1.5;
    void Update() override {
        ArenaManager* am = ArenaManager::Instance();
        GUIController* hud = am != nullptr ? am->gUIController.get() : nullptr;
        if (hud == nullptr) {
            return;
        }
        bool waiting = (hud->tutorialPanel && hud->tutorialPanel->activeSelf()) ||
                       (hud->beginEndGame && hud->beginEndGame->activeSelf());
        shownFor_ = waiting ? shownFor_ + world().time().unscaledDeltaTime : 0;
        if (shownFor_ < delay) {
            return;
        }
        shownFor_ = 0;
        if (hud->tutorialPanel->activeSelf()) {
            am->_OKTutorial();
        } else {
            am->_SetPanelEndGame();
        }
    }

private:
    double shownFor_ = 0;
};

} // namespace

bool SetUpArenaTest(World& world, const ArenaRunSettings& settings) {
    bool windowless = settings.windowless;
    bool autoConfirm = settings.autoConfirm;
    std::optional<int> matchTime = settings.matchTime;
    bool botsOnly = settings.botsOnly;
    auto content = LoadContentTables(ContentDir());
    if (!content) {
        return false;
    }
    InstallPhysics(world);
    InstallNavigation(world);
    InstallAnimation(world);
    if (windowless) {
        RendererOptions ro;
        ro.null = true;
        InstallRenderer(world, ro);
        InstallInput(world);
        InstallUi(world);
        InstallAudio(world, AudioOptions{true, 1, false});
    }
    // Test-arena mode is entered on purpose here: the game-wide object is made before the
    // arena, as the home scene would have made it.
    Template gm{"GameManagerAll", true, [matchTime, botsOnly](GameObject& root) {
                    auto& g = root.AddComponent<GameManagerAll>();
                    g.testArena = true;
                    if (matchTime) {
                        g.matchTime = *matchTime;
                    }
                    if (botsOnly) {
                        g.user.matchs = 2; // simulations skip the first match's tutorial
                    }
                }};
    world.Instantiate(gm, Vec3(0), IdentityQuat());
    ArenaSceneOptions options;
    options.content = *content;
    options.botsOnly = botsOnly;
    world.RegisterScene(kArenaSceneIndex, [options, autoConfirm](World& w) {
        BuildArenaScene(w, options);
        if (autoConfirm) {
            w.CreateObject("AutoConfirm").AddComponent<AutoConfirm>();
        }
    });
    world.RegisterScene(kHomeSceneIndex, [](World& w) { w.CreateObject("Home"); });
    world.LoadSceneNow(kArenaSceneIndex);
    return true;
}

std::string ResultTableText(World& world) {
    ArenaManager* am = ArenaManager::Instance();
    if (am == nullptr || !am->gUIController) {
        return "no match\n";
    }
    GUIController& hud = *am->gUIController.get();
    std::string out;
    char line[160];
    for (int t = 0; t < kNumberTeam; ++t) {
        std::snprintf(line, sizeof line, "team %d  rank %s  score %s%s\n", t,
                      GUIController::GetText(hud.txtRank[t]).c_str(), GUIController::GetText(hud.txtScore[t]).c_str(),
                      t == am->playerTeam ? "  (player's team)" : "");
        out += line;
        std::snprintf(line, sizeof line, "  %-14s %6s %8s %7s\n", "name", "kills", "damage", "downed");
        out += line;
        for (int m = 0; m < kNumberMem; ++m) {
            auto& row = hud.txtResul[t][m];
            std::snprintf(line, sizeof line, "  %-14s %6s %8s %7s\n", GUIController::GetText(row[0]).c_str(),
                          GUIController::GetText(row[1]).c_str(), GUIController::GetText(row[2]).c_str(),
                          GUIController::GetText(row[3]).c_str());
            out += line;
        }
    }
    (void)world;
    return out;
}

int RunArenaTestHeadless(const Options& opt) {
    WorldOptions wo;
    wo.seed = opt.seed;
    World world(std::move(wo));
    ArenaRunSettings settings;
    settings.matchTime = opt.matchTime;
    if (!SetUpArenaTest(world, settings)) {
        std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
        return 1;
    }
    constexpr double kFrame = 1.0 / 60.0;
    ArenaManager* am = ArenaManager::Instance();
    if (am == nullptr) {
        std::cerr << "cagebreak: the arena has no director\n";
        return 1;
    }
    int64_t limit = static_cast<int64_t>((am->timeOfMatch + 30) / kFrame);
    int64_t frames = 0;
    for (; frames < limit && !am->endGame; ++frames) {
        world.Frame(kFrame);
        // A first match waits behind the tutorial: confirm it as a player would.
        GUIController* hud = am->gUIController.get();
        if (hud != nullptr && hud->tutorialPanel && hud->tutorialPanel->activeSelf()) {
            am->_OKTutorial();
        }
    }
    if (!am->endGame) {
        std::cerr << "cagebreak: the match did not end in time\n";
        return 1;
    }
    // The banner stays up until its control is pressed.
    world.Frame(kFrame);
    am->_SetPanelEndGame();
    world.Frame(kFrame);
    std::cout << "arena test: seed " << opt.seed << ", match " << am->timeOfMatch << " s, " << frames
              << " frames, player team " << am->playerTeam << "\n";
    std::cout << ResultTableText(world);
    char score[64];
    std::snprintf(score, sizeof score, "player score %s\n", FormatFloat(am->PlayerScore()).c_str());
    std::cout << score;
    return 0;
}

} // namespace cagebreak::app

namespace cagebreak::app {

namespace {

struct TeamTotals {
    int wins = 0;
    double score = 0;
    int kills = 0;
    double damage = 0;
    int downs = 0;
};

// Plays one bots-only match to its result table; false when it did not end.
bool PlayBotsOnlyMatch(World& world, ArenaManager& am, int64_t& frames) {
    constexpr double kFrame = 1.0 / 60.0;
    int64_t limit = static_cast<int64_t>((am.timeOfMatch + 30) / kFrame);
    for (frames = 0; frames < limit && !am.endGame; ++frames) {
        world.Frame(kFrame);
    }
    if (!am.endGame) {
        return false;
    }
    world.Frame(kFrame);
    am._SetPanelEndGame();
    world.Frame(kFrame);
    return true;
}

} // namespace

int RunBotsOnlyHeadless(const Options& opt) {
    auto wallStart = std::chrono::steady_clock::now();
    std::array<TeamTotals, kNumberTeam> totals{};
    double simulated = 0;
    for (int k = 0; k < opt.matches; ++k) {
        uint64_t seed = opt.seed + static_cast<uint64_t>(k);
        WorldOptions wo;
        wo.seed = seed;
        World world(std::move(wo));
        ArenaRunSettings settings;
        settings.matchTime = opt.matchTime;
        settings.botsOnly = true;
        if (!SetUpArenaTest(world, settings)) {
            std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
            return 1;
        }
        ArenaManager* am = ArenaManager::Instance();
        if (am == nullptr) {
            std::cerr << "cagebreak: the arena has no director\n";
            return 1;
        }
        int64_t frames = 0;
        if (!PlayBotsOnlyMatch(world, *am, frames)) {
            std::cerr << "cagebreak: match " << k + 1 << " did not end in time\n";
            return 1;
        }
        simulated += world.time().unscaledTime;
        std::cout << "match " << k + 1 << " of " << opt.matches << ": seed " << seed << ", " << am->timeOfMatch
                  << " s, " << frames << " frames\n";
        std::cout << ResultTableText(world);
        for (int t = 0; t < kNumberTeam; ++t) {
            TeamTotals& tt = totals[static_cast<size_t>(t)];
            tt.wins += am->rank[static_cast<size_t>(t)] == 1 ? 1 : 0;
            tt.score += am->scores[static_cast<size_t>(t)];
        }
        for (Character* c : world.FindObjectsOfType<Character>(true)) {
            int t = c->info->team;
            if (t < 0 || t >= kNumberTeam) {
                continue;
            }
            TeamTotals& tt = totals[static_cast<size_t>(t)];
            tt.kills += c->info->kill;
            tt.damage += c->info->damageGive;
            tt.downs += c->info->deathCount;
        }
    }
    std::cout << "summary over " << opt.matches << " match" << (opt.matches == 1 ? "" : "es") << ":\n";
    char line[200];
    for (int t = 0; t < kNumberTeam; ++t) {
        const TeamTotals& tt = totals[static_cast<size_t>(t)];
        std::snprintf(line, sizeof line, "  team %d: wins %d, average score %s, kills %d, damage %s, downed %d\n", t,
                      tt.wins, FormatFloat(tt.score / opt.matches).c_str(), tt.kills,
                      FormatInt(static_cast<int64_t>(tt.damage)).c_str(), tt.downs);
        std::cout << line;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::snprintf(line, sizeof line, "simulated %.0f s in %.1f s wall (%.0f x real time)\n", simulated, wall,
                  wall > 0 ? simulated / wall : 0.0);
    std::cout << line;
    return 0;
}

} // namespace cagebreak::app
