#pragma once
// A test-arena session: the engine's systems, the test-arena game-wide object and the
// arena scene, for the command line, benchmarks and tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cagebreak {

class World;
namespace backend {
class BackendClient;
}

struct ArenaRunSettings {
    bool windowless = true; // null renderer and audio
    // Windowless only: the renderer, UI, input and audio are installed. Nothing of them
    // feeds back into a match, so bots-only simulations leave them out.
    bool presentation = true;
    bool autoConfirm = false; // the tutorial and the end banner confirm themselves
    std::optional<int> matchTime;
    bool botsOnly = false;
    int numberRobots = 6;
    bool checkInvariants = false; // a MatchInvariants watches every frame
    // The team palette of every arena built: the colour-blind one when `colorBlind`, else
    // the one stored under GUIController::kPaletteKey in `preferencesPath` (read at each
    // build, so a choice made in one match holds in the next), else the standard one.
    bool colorBlind = false;
    std::string preferencesPath;
    // The app's client, given to every game-wide object made for these runs (test-arena
    // mode sends no match coins, but any other profile write would go through it).
    std::weak_ptr<backend::BackendClient> backend;
    // The player's hero driven by a bot brain (the unattended player).
    bool autopilot = false;
    // The player's hero and level (hero 5 at level 2 when not given). A run that sets it
    // is a simulation: the first match's tutorial is skipped.
    std::optional<int> playerHero;
    int playerLevel = 2;
    float arenaScale = 1;    // see ArenaSceneOptions
    std::string navCacheDir; // see InstallGameSystems; the app's runs give their data folder's
};

struct ContentTables;

// The engine systems of every game run (physics, navigation, animation), and windowless
// with `presentation` the null renderer and audio with input and the UI. Navigation
// meshes are kept in `navCacheDir` between runs when it is given.
void InstallGameSystems(World& world, bool windowless, bool presentation = true, const std::string& navCacheDir = {});
// What a window would show and play, without one: the null renderer (at `quality`, else
// its default), input, the UI and null audio.
void InstallWindowlessPresentation(World& world, std::optional<int> quality = std::nullopt);

// Registers the arena scene (index 1) as `settings` describe it.
void RegisterArenaScene(World& world, const ArenaRunSettings& settings, const ContentTables& content);

// Installs the engine's systems for an arena run, creates the test-arena game-wide
// object and loads the arena. Returns false (logged) when the content tables cannot be
// read.
bool SetUpArenaTest(World& world, const ArenaRunSettings& settings);

// The last match's ranking and result table as text, from the match's records.
std::string ResultTableText();

// A hash of the match's state (scores, every fighter's pose, health and counters), for
// determinism checks: the same seed must give the same hash.
uint64_t MatchStateHash(World& world);

} // namespace cagebreak
