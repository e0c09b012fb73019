#pragma once
// A test-arena session: the engine's systems, the test-arena game-wide object and the
// arena scene, for the command line, benchmarks and tests.

#include <optional>
#include <string>

namespace cagebreak {

class World;

struct ArenaRunSettings {
    bool windowless = true;   // null renderer and audio
    bool autoConfirm = false; // the tutorial and the end banner confirm themselves
    std::optional<int> matchTime;
    bool botsOnly = false;
    int numberRobots = 6;
};

// Installs the engine's systems for an arena run, creates the test-arena game-wide
// object and loads the arena. Returns false (logged) when the content tables cannot be
// read.
bool SetUpArenaTest(World& world, const ArenaRunSettings& settings);

// The ranking and the result table as text, read from the HUD.
std::string ResultTableText();

} // namespace cagebreak
