#pragma once
// Procedural looks of the scene content: heroes, robots, the arena's dressing, cages,
// health items and wrecks. Visual objects only; the templates add the game components.
//
// A fighter's body is rigged for the stock clips: its skin is the object named "Body"
// (hip height, everything hangs from it) and the moving parts carry the clips' names
// ("Head", "ArmL", "ArmR", "LegL", "LegR"; the chest is "Torso"). The weapon hangs from
// the torso, not from an arm, so arm swings never turn the muzzles.

#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/core/pool.h"
#include "platform/render/color.h"
#include "scenes/looks/team_palette.h" // TeamColor

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cagebreak {

class GameObject;
class World;
struct HeroDef;
struct RobotDef;

// Built in a template for every instance (robots at every spawn), so its lists live on
// the per-thread pools.
struct HeroModel {
    // Its direct children carry the team-painted renderers (and only those), so a team
    // change repaints them all by setting each one's base colour.
    Handle<GameObject> skin;
    // One per muzzle, facing the fighter's +Z where the shot leaves.
    std::vector<Handle<GameObject>, pool::Allocator<Handle<GameObject>>> muzzles;
    Handle<GameObject> weapon;
    // An empty marker at the top of the head (plates, camera).
    Handle<GameObject> head;
    // hips (the skin itself), torso, head, armL, armR, legL, legR.
    std::map<std::string, Handle<GameObject>, std::less<>,
             pool::Allocator<std::pair<const std::string, Handle<GameObject>>>>
        parts;
};

// A fighter facing +Z with its feet at y = 0 under `root`: team paint on the skin's
// children, the hero's accent on its gear.
HeroModel BuildHeroModel(GameObject& root, const HeroDef& def, Color teamColor);
// What every robot of one kind looks the same in (its meshes, materials, part names),
// made once for its template; immutable, so worlds on several threads may share it.
struct RobotLook;
std::shared_ptr<const RobotLook> MakeRobotLook(const RobotDef& def);
// A mechanical fighter in the robot's own colour (gun pods, sensor eye, legs or wheels).
HeroModel BuildRobotModel(GameObject& root, const RobotDef& def, const RobotLook& look);
// The same with a look made for this model alone.
HeroModel BuildRobotModel(GameObject& root, const RobotDef& def);

struct ArenaLayout {
    Vec2 size{60, 60};                            // floor, centred on the origin
    std::vector<std::pair<Vec3, Vec3>> obstacles; // centre, full size
};
// Floor, walls, cover and pillars for the given boxes (visuals only; the colliders are
// the scene's), decorations outside the play area and on the floor, and the sun.
void BuildArenaLook(GameObject& parent, const ArenaLayout& layout);

// Each returns the model's root (at the floor, under `parent`).
Handle<GameObject> BuildCageModel(GameObject& parent, Color teamColor);
Handle<GameObject> BuildHealthItemModel(GameObject& parent);
Handle<GameObject> BuildWreckModel(GameObject& parent, Color color);
// Makes the shared meshes of the last two ahead of the first item or wreck of a match.
void PrepareItemAndWreckModels();

// Every hero in the three team colours, the robots, a cage, an item and a wreck on a
// small floor, with a camera (tagged "MainCamera") and a sun.
void BuildLookGallery(World& world);

} // namespace cagebreak
