#pragma once
// Test-arena matches: the arena scene on its own, without sign-in (hero 5 at level 2).

#include "app/options.h"
#include "scenes/arena_session.h"

#include <optional>
#include <string>

namespace cagebreak {
class World;
}

namespace cagebreak::app {

// Windowless bots-only matches with seeds S, S+1, ...: each match's table, then a
// summary and the simulation speed.
int RunBotsOnlyHeadless(const Options& opt);

// Windowless: plays one match on virtual time to the result table and prints it.
int RunArenaTestHeadless(const Options& opt);

} // namespace cagebreak::app
