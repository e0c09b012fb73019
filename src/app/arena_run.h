#pragma once
// Test-arena matches: the arena scene on its own, without sign-in (hero 5 at level 2).

#include "app/options.h"

#include <optional>
#include <string>

namespace cagebreak {
class World;
}

namespace cagebreak::app {

// Installs the engine's systems for an arena run (null renderer and audio when `window`
// is false), creates the test-arena game-wide object and loads the arena.
// Returns false (logged) when the content tables cannot be read.
// With `autoConfirm`, the tutorial and the end banner confirm themselves after a moment,
// so unattended runs (screenshots, soak runs) play through.
bool SetUpArenaTest(World& world, bool windowless, bool autoConfirm, std::optional<int> matchTime = std::nullopt);

// Windowless: plays one match on virtual time to the result table and prints it.
int RunArenaTestHeadless(const Options& opt);

// The ranking and the result table as text, read from the HUD.
std::string ResultTableText(World& world);

} // namespace cagebreak::app
