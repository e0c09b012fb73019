#pragma once
// Test-arena matches: the arena scene on its own, without sign-in (hero 5 at level 2).

#include "app/options.h"

#include <optional>
#include <string>

namespace cagebreak {
class World;
}

namespace cagebreak::app {

struct ArenaRunSettings {
    bool windowless = true;   // null renderer and audio
    bool autoConfirm = false; // the tutorial and the end banner confirm themselves
    std::optional<int> matchTime;
    bool botsOnly = false;
};

// Installs the engine's systems for an arena run, creates the test-arena game-wide
// object and loads the arena. Returns false (logged) when the content tables cannot be
// read.
bool SetUpArenaTest(World& world, const ArenaRunSettings& settings);

// Windowless bots-only matches with seeds S, S+1, ...: each match's table, then a
// summary and the simulation speed.
int RunBotsOnlyHeadless(const Options& opt);

// Windowless: plays one match on virtual time to the result table and prints it.
int RunArenaTestHeadless(const Options& opt);

// The ranking and the result table as text, read from the HUD.
std::string ResultTableText(World& world);

} // namespace cagebreak::app
