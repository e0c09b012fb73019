#pragma once
// Weapon models by kind, held against the chest. The weapon's origin is the right hand's
// grip; +Z is the firing direction.

#include "platform/core/game_object.h"
#include "platform/core/handle.h"
#include "platform/render/color.h"

#include <string>
#include <vector>

namespace cagebreak {
struct WeaponDef;
}

namespace cagebreak::looks {

struct WeaponPose {
    Vec3 at{0};        // the weapon's origin relative to the torso pivot
    Vec3 rightHand{0}; // hand targets relative to the weapon's origin
    Vec3 leftHand{0};
};
// Where a weapon of `kind` sits for a chest of `chest` size (width, height, depth).
WeaponPose WeaponPoseFor(const std::string& kind, Vec3 chest, float pad);

struct WeaponParts {
    std::vector<Handle<GameObject>> muzzles;
};
// Builds the model under `weapon` with `def.muzzles` muzzles. `key` prefixes the cached meshes.
// `chest` is the wearer's chest size (the pistols' spread, the mortar's shoulders).
WeaponParts BuildWeapon(GameObject& weapon, const std::string& key, const WeaponDef& def, Color accent, Vec3 chest);

// Muzzle points for `count` shots from the barrel ends of a model: the ends themselves
// when the numbers agree, otherwise spread evenly from the first end to the last.
std::vector<Vec3> MuzzlePoints(const std::vector<Vec3>& barrelEnds, int count);

} // namespace cagebreak::looks
