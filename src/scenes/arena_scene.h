#pragma once
// The arena scene (index 1): a 60 x 60 floor with walls and cover, four spawn groups of
// four points in the corners, the patrol path, camera and sun, the managers with their
// fields wired, the HUD and the loading overlay. The main camera leaves out
// kLayerMinimap, where the fighters' minimap markers float.

#include "platform/core/math.h"
#include "scenes/hero_table.h"
#include "scenes/looks/team_palette.h"

#include <vector>

namespace cagebreak {

class World;

inline constexpr int kHomeSceneIndex = 0;
inline constexpr int kArenaSceneIndex = 1;

struct ArenaSceneOptions {
    ContentTables content;
    int numberRobots = 6;
    bool botsOnly = false;  // every slot a bot, the player's too
    bool botsThink = true;  // false: scripted fights (the brains make no decisions)
    bool autopilot = false; // the player's hero driven by a bot brain
    // The palette the arena starts in; the HUD's settings panel switches it live.
    TeamPalette palette = TeamPalette::Standard;
    // The floor's side, times the normal one, every spot and cover spread with it (cover
    // keeps its size): a stage for crowds that keeps the normal density of fighters.
    float arenaScale = 1;
};

// The static layout of the arena: obstacle boxes (centre, full size) on the floor.
struct ArenaGeometry {
    Vec2 size{60, 60};
    std::vector<std::pair<Vec3, Vec3>> obstacles;
    std::vector<Vec3> spawnGroups; // centre of each group of four points
    std::vector<Vec3> patrolPoints;
};
const ArenaGeometry& DefaultArenaGeometry();
ArenaGeometry ScaledArenaGeometry(float scale);

void BuildArenaScene(World& world, const ArenaSceneOptions& options);

// Binds the names the arena's buttons and animation events use.
void BindArenaMessages(World& world);

} // namespace cagebreak
