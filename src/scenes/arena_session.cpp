/*
 * Prepares a World for arena matches and reads their outcome back. SetUpArenaTest loads the
 * content tables, installs the systems, creates the game-wide object, registers the arena and home
 * scenes, then loads the arena. Registering only stores a builder, and the builders hold their own
 * copies of what they need, so the same setup serves each later match. ResultTableText and
 * MatchStateHash find the current match through ArenaManager::Instance() and still give an answer
 * when there is none.
 */
#include "scenes/arena_session.h"

#include "combat/health_controller.h"
#include "fighter/character.h"
#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "match/coin_end_game.h"
#include "match/match_invariants.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/fnv.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "profile/game_manager_all.h"
#include "scenes/arena_scene.h"
#include "scenes/hero_table.h"

#include <cstdio>

namespace cagebreak {

namespace {

// Asks for the arena from Start rather than from the home scene's builder, so the builder can
// finish creating its objects first.
class LoadArenaNextFrame : public Component {
public:
    void Start() override { world().LoadScene(kArenaSceneIndex); }
};

// Presses the tutorial's OK, the banner's control and the coin panel's button after a moment,
// as a player would, for runs nobody watches. Counts real time: the first two wait with the
// game frozen.
class AutoConfirm : public Component {
public:
    // Seconds a prompt must stay up before it is pressed. Keep it above zero: Update's last branch
    // takes the banner as the only prompt left, which holds only if a wait was timed first.
    double delay = 1.5;
    void Update() override {
        ArenaManager* am = ArenaManager::Instance();
        GUIController* hud = am != nullptr ? am->gUIController.get() : nullptr;
        if (hud == nullptr) {
            return;
        }
        CoinEndGame* coins = am->coinEndGame.get();
        // While the coins are still counting the panel does not count as waiting, so its button is
        // pressed only after the count ends.
        bool coinsWaiting =
            coins != nullptr && coins->coinPanel && coins->coinPanel->activeSelf() && !coins->counting();
        bool waiting = (hud->tutorialPanel && hud->tutorialPanel->activeSelf()) ||
                       (hud->beginEndGame && hud->beginEndGame->activeSelf()) || coinsWaiting;
        // One timer serves all three prompts and drops to 0 on a frame with none showing. With
        // frames of 0.5 s and a delay of 1.5 it reads 0.5, 1.0, 1.5, and the third frame presses.
        shownFor_ = waiting ? shownFor_ + world().time().unscaledDeltaTime : 0;
        if (shownFor_ < delay) {
            return;
        }
        // Cleared before the press, so a prompt that stays up is pressed again after another full
        // delay, not on every frame.
        shownFor_ = 0;
        if (hud->tutorialPanel->activeSelf()) {
            am->_OKTutorial();
        } else if (coinsWaiting) {
            coins->_GetCoin();
        } else {
            am->_SetPanelEndGame();
        }
    }

private:
    double shownFor_ = 0;
};

// The colorBlind flag wins over the stored choice. Without it, only a stored 1 selects ColorBlind;
// any other value, or an empty path, gives Standard.
TeamPalette PaletteFor(bool colorBlind, const std::string& preferencesPath) {
    if (colorBlind) {
        return TeamPalette::ColorBlind;
    }
    if (preferencesPath.empty()) {
        return TeamPalette::Standard;
    }
    return Preferences(preferencesPath).GetInt(GUIController::kPaletteKey) == 1 ? TeamPalette::ColorBlind
                                                                                : TeamPalette::Standard;
}

} // namespace

void InstallGameSystems(World& world, bool windowless, bool presentation, const std::string& navCacheDir) {
    InstallPhysics(world);
    NavMeshSettings nav;
    nav.cacheDir = navCacheDir;
    InstallNavigation(world, nav);
    InstallAnimation(world);
    // With either flag false, the world leaves here without renderer, input, UI or audio.
    if (windowless && presentation) {
        InstallWindowlessPresentation(world);
    }
}

void InstallWindowlessPresentation(World& world, std::optional<int> quality) {
    RendererOptions ro;
    ro.null = true;
    ro.qualityLevel = quality;
    InstallRenderer(world, ro);
    InstallInput(world);
    InstallUi(world);
    InstallAudio(world, AudioOptions{true, 1, false});
}

// Builds nothing yet: the scene comes into being when kArenaSceneIndex is loaded.
void RegisterArenaScene(World& world, const ArenaRunSettings& settings, const ContentTables& content) {
    ArenaSceneOptions options;
    options.content = content;
    options.botsOnly = settings.botsOnly;
    options.numberRobots = settings.numberRobots;
    options.autopilot = settings.autopilot;
    options.arenaScale = settings.arenaScale;
    // Copied out so that the builder below captures plain values and not a reference to settings,
    // which may be gone by a later build.
    bool checkInvariants = settings.checkInvariants;
    bool autoConfirm = settings.autoConfirm;
    // Read at every build, so a palette chosen in one match holds in the next.
    auto palette = [colorBlind = settings.colorBlind, path = settings.preferencesPath] {
        return PaletteFor(colorBlind, path);
    };
    world.RegisterScene(kArenaSceneIndex, [options, autoConfirm, checkInvariants, palette](World& w) {
        // The captured options are const inside the lambda, so each build fills in its palette on
        // a fresh copy.
        ArenaSceneOptions built = options;
        built.palette = palette();
        BuildArenaScene(w, built);
        if (checkInvariants) {
            w.CreateObject("MatchInvariants").AddComponent<MatchInvariants>();
        }
        if (autoConfirm) {
            w.CreateObject("AutoConfirm").AddComponent<AutoConfirm>();
        }
    });
}

// Returns false when the content tables fail to load, before anything has been installed in the
// world.
bool SetUpArenaTest(World& world, const ArenaRunSettings& settings) {
    std::optional<int> matchTime = settings.matchTime;
    // Naming a hero is enough to count as a simulation, even with botsOnly off.
    bool simulation = settings.botsOnly || settings.playerHero.has_value();
    int hero = settings.playerHero.value_or(5);
    int level = settings.playerLevel;
    auto content = LoadContentTables(ContentDir());
    if (!content) {
        return false;
    }
    InstallGameSystems(world, settings.windowless, settings.presentation, settings.navCacheDir);
    // Test-arena mode is entered on purpose here: the game-wide object is made before the
    // arena, as the home scene would have made it.
    Template gm{"GameManagerAll", true,
                [matchTime, simulation, hero, level, client = settings.backend](GameObject& root) {
                    auto& g = root.AddComponent<GameManagerAll>();
                    g.testArena = true;
                    g.testHero = hero;
                    g.testLevel = level;
                    g.backendClient = client;
                    // Without a value in the settings, the component keeps its own matchTime.
                    if (matchTime) {
                        g.matchTime = *matchTime;
                    }
                    if (simulation) {
                        g.user.matchs = 2; // simulations skip the first match's tutorial
                    }
                }};
    world.Instantiate(gm, Vec3(0), IdentityQuat());
    RegisterArenaScene(world, settings, *content);
    // "Home" from a test match sets up the next one: a fresh game-wide object (going home
    // destroyed the old one), then the arena again.
    world.RegisterScene(kHomeSceneIndex, [gm](World& w) {
        w.Instantiate(gm, Vec3(0), IdentityQuat());
        w.CreateObject("NextMatch").AddComponent<LoadArenaNextFrame>();
    });
    world.LoadSceneNow(kArenaSceneIndex);
    return true;
}

// A match still being played also gives "no match": the table is available only once the results
// are shown.
std::string ResultTableText() {
    ArenaManager* am = ArenaManager::Instance();
    if (am == nullptr || !am->resultsShown()) {
        return "no match\n";
    }
    return ResultText(am->result());
}

// Folds the match state into one number for comparing runs. Each mix continues from the previous
// hash, so the order of fields and characters counts, and raw bytes are hashed, so even the
// smallest change in a position alters the input.
uint64_t MatchStateHash(World& world) {
    uint64_t h = kFnvBasis;
    auto mix = [&h](const void* data, size_t n) { h = Fnv1a(data, n, h); };
    if (ArenaManager* am = ArenaManager::Instance()) {
        mix(am->scores.data(), sizeof(float) * am->scores.size());
        mix(&am->playerTeam, sizeof am->playerTeam);
    }
    for (Character* c : world.FindObjectsOfType<Character>(true)) {
        Vec3 p = c->transform().position();
        mix(&p, sizeof p);
        mix(&c->info->team, sizeof c->info->team);
        mix(&c->info->kill, sizeof c->info->kill);
        mix(&c->info->deathCount, sizeof c->info->deathCount);
        mix(&c->info->damageGive, sizeof c->info->damageGive);
        mix(c->info->characterName.data(), c->info->characterName.size());
        // A character without a health controller adds its other fields only.
        if (HealthController* hc = c->healthController.get()) {
            mix(&hc->currentHealth, sizeof hc->currentHealth);
        }
    }
    return h;
}

} // namespace cagebreak
