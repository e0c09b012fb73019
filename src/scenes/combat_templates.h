#pragma once
// Combat content: the fighters' animator controllers (shot clips whose firing frames call
// "_Shoot", the roll with its root motion, the run cycle's footsteps, going down, standing
// up, revival), the robot guns' animators, the names those events use, the projectile
// templates and the effects (muzzle flashes, hits, bursts).

#include "platform/anim/animator.h"
#include "platform/audio/clips.h"
#include "platform/core/world.h"
#include "platform/render/color.h"
#include "platform/render/material.h"
#include "scenes/hero_table.h"

#include <memory>
#include <string>

namespace cagebreak {

class Character;
class GameObject;
class MessageTable;
struct HeroModel;

// "_Shoot", "_EndShoot", "_EndRoll", "FootStep" on the combat and motion components.
void BindCombatMessages(MessageTable& messages);

struct RollDef {
    float distance = 4.5f;
    float seconds = 0.6f;
};

// Parameters "V", "Shoot", "Roll", "Death", "StandUp", "Relive". The shot clip fires
// "_Shoot" at each of the weapon's fire times and ends with "_EndShoot" (a flame has
// neither: its 3-second timer ends the shot).
AnimatorControllerDef HeroAnimatorDef(const std::string& name, const WeaponDef& weapon, RollDef roll = {});
// A robot's body: "V" and "Roll" (its guns shoot).
AnimatorControllerDef RobotBodyAnimatorDef(const std::string& name);
// One robot gun: "Shoot" starts a clip with "_Shoot" at its firing frame and "_EndShoot".
AnimatorControllerDef RobotGunAnimatorDef(const std::string& name, float shotClip);

// The shot sound named by the content tables ("rifle", "smg", "flame", ...).
SoundId WeaponSound(const std::string& name);

struct ProjectileDef {
    float speed = 30;
    float accuracy = 90;
    float size = 0.12f;
    Color color{1, 0.9f, 0.4f, 1};
    float timeLife = 3;
};
// Tagged "Bullet" on the projectile layer: a continuous sphere body, a Damage, a
// BulletController with its muzzle flash and hit effect, and a glowing look.
Template MakeProjectileTemplate(const std::string& name, const ProjectileDef& def);
Template MuzzleFlashTemplate(Color color);
Template HitEffectTemplate(Color color);
// Smoke and sparks where a fighter went down (destroyed by its spawner).
Template DeathBurstTemplate(Color color);
// The flash of a cage opening and of a revival.
Template CageOpenTemplate(Color color);
// A health item lying on the floor: tagged "HealthItem" on the item layer, with its
// progress circle.
Template MakeHealthItemTemplate();
// The fire of a flame thrower on `flame`, an object `length` long centred ahead of the
// nozzle; with `roar`, the looping sound that lasts while it burns.
void AddFlameLook(GameObject& flame, float length, bool roar = true);
// What a destroyed robot leaves for a few seconds.
Template MakeWreckTemplate(Color color);

// The combat wiring of a fighter whose core (hub, stats, health, targeting, movement,
// body, targeting sphere, head plate) and model are built: the hit relay, the pick-up
// field, the animator, sounds, projectiles or the flame, effects, and for heroes the
// cage with its placement footprint.
void AddHeroCombat(GameObject& root, Character& c, const HeroDef& def, const HeroModel& model);
// What every robot of one kind shares, made once with its template (not at each spawn):
// the body's and the guns' animator controllers, the projectile, death burst, wreck and
// item templates and the revival material. Immutable, so worlds on several threads may
// share it.
struct RobotKit {
    std::shared_ptr<const AnimatorController> body;
    std::shared_ptr<const AnimatorController> gun;
    Template shot;
    Template deathBurst;
    Template wreck;
    Template healthItem;
    Material relive;
};
std::shared_ptr<const RobotKit> MakeRobotKit(const RobotDef& def);

// Robots: gun animators with their relays, the wreck and the item they may leave.
void AddRobotCombat(GameObject& root, Character& c, const RobotDef& def, const HeroModel& model, const RobotKit& kit);

} // namespace cagebreak
