#pragma once
// Templates of the arena's fighters and bot brains, built from the content tables.
//
// A fighter's root carries Character, CharacterStat, HealthController, CharacterController
// and CharacterMovement, a body capsule tagged "Player" on the fighter layer, and a
// kinematic-free rigid body without gravity. Children: the skin (team-coloured parts),
// the weapon with its muzzles, the targeting sphere, the head plate, the foot ring, the
// aim indicator, the camera target, the minimap marker (on kLayerMinimap, no collider)
// and (for flame throwers) the inactive flame. The team's mark shows once the match
// gives the fighter its team (Character::SetMark).

#include "platform/core/world.h"
#include "scenes/hero_table.h"

namespace cagebreak {

Template MakeHeroTemplate(const HeroDef& def);
Template MakeRobotTemplate(const RobotDef& def);
// A bot brain: AIController, a navigation agent and its item-seeking trigger volume.
// Laid out inactive.
// `thinking` false: scripted fights, where only the caller's orders move and fire.
Template MakeBrainTemplate(bool thinking = true);

// Radius of the targeting sphere around every fighter.
inline constexpr float kTargetingRadius = 9.0f;

} // namespace cagebreak
