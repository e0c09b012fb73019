#include "scenes/combat_templates.h"

#include "combat/bullet_controller.h"
#include "combat/character_controller.h"
#include "match/character.h"
#include "motion/bot_movement.h"
#include "motion/character_movement.h"
#include "platform/anim/stock_clips.h"
#include "platform/core/game_object.h"
#include "platform/core/messages.h"
#include "platform/physics/physics.h"
#include "platform/render/effects.h"

namespace cagebreak {

void BindCombatMessages(MessageTable& messages) {
    messages.Bind<CharacterController>("_Shoot", &CharacterController::Shoot);
    messages.Bind<CharacterController>("_EndShoot", &CharacterController::EndShoot);
    messages.Bind<BotGun>("_Shoot", &BotGun::Shoot);
    messages.Bind<BotGun>("_EndShoot", &BotGun::EndShoot);
    // Events reach only the exact type that binds a name, so the robot variant binds too.
    messages.Bind<CharacterMovement>("_EndRoll", &CharacterMovement::EndRoll);
    messages.Bind<BotMovement>("_EndRoll", &CharacterMovement::EndRoll);
    messages.Bind<CharacterMovement>("FootStep", &CharacterMovement::FootStep);
    messages.Bind<BotMovement>("FootStep", &CharacterMovement::FootStep);
}

namespace {

AnimationClip HeroShotClip(const WeaponDef& weapon) {
    float first = weapon.fireTimes.empty() ? 0.0f : weapon.fireTimes.front();
    AnimationClip c = stock::ShotClip("Shot", first, weapon.shotClip);
    c.events.clear();
    if (!weapon.flame) {
        for (float t : weapon.fireTimes) {
            c.events.push_back({t, "_Shoot"});
        }
        c.events.push_back({weapon.shotClip, "_EndShoot"});
    }
    return c;
}

TransitionDef On(const char* from, const char* to, const char* trigger, float duration = 0.08f) {
    return TransitionDef{.from = from, .to = to, .conditions = {{trigger}}, .duration = duration};
}

} // namespace

AnimatorControllerDef HeroAnimatorDef(const std::string& name, const WeaponDef& weapon, RollDef roll) {
    AnimatorControllerDef def;
    def.name = name;
    def.parameters = {{"V", ParameterType::Float},         {"Shoot", ParameterType::Trigger},
                      {"Roll", ParameterType::Trigger},    {"Death", ParameterType::Trigger},
                      {"StandUp", ParameterType::Trigger}, {"Relive", ParameterType::Trigger}};
    AnimationClip relive = stock::StandUpClip("Relive", 0.35f);
    def.clips = {stock::IdleClip(),
                 stock::RunClip("Run", 0.6f, "FootStep"),
                 HeroShotClip(weapon),
                 stock::RollClip("Roll", roll.distance, roll.seconds, "_EndRoll"),
                 stock::FallClip("Death", 0.8f),
                 stock::StandUpClip("StandUp", 0.8f),
                 relive};
    def.states = {{.name = "Move", .blendParameter = "V", .blend = {{"Idle", 0}, {"Run", 1}}},
                  {.name = "Shot", .clip = "Shot"},
                  {.name = "Roll", .clip = "Roll", .exitDuration = 0},
                  {.name = "Death", .clip = "Death", .next = "Death"},
                  {.name = "StandUp", .clip = "StandUp", .next = "StandUp"},
                  {.name = "Relive", .clip = "Relive"}};
    // Going down wins over everything; standing up happens only in the cage, revival
    // only from there. Shots and rolls start from the living states.
    def.transitions = {On("*", "Death", "Death", 0.1f), On("Death", "StandUp", "StandUp"),
                       On("*", "Relive", "Relive"),     On("Move", "Shot", "Shoot", 0.05f),
                       On("Relive", "Shot", "Shoot"),   On("Move", "Roll", "Roll", 0),
                       On("Shot", "Roll", "Roll", 0),   On("Relive", "Roll", "Roll", 0)};
    def.defaultState = "Move";
    return def;
}

AnimatorControllerDef RobotBodyAnimatorDef(const std::string& name) {
    AnimatorControllerDef def;
    def.name = name;
    def.parameters = {{"V", ParameterType::Float}};
    def.clips = {stock::IdleClip(), stock::RunClip("Run", 0.8f)};
    def.states = {{.name = "Move", .blendParameter = "V", .blend = {{"Idle", 0}, {"Run", 1}}}};
    def.defaultState = "Move";
    return def;
}

AnimatorControllerDef RobotGunAnimatorDef(const std::string& name, float shotClip) {
    AnimatorControllerDef def;
    def.name = name;
    def.parameters = {{"Shoot", ParameterType::Trigger}};
    AnimationClip idle{"Idle", 1.0f, true, {}, {}, {}};
    AnimationClip shot{"Shot", shotClip, false, {{shotClip * 0.25f, "_Shoot"}, {shotClip, "_EndShoot"}}, {}, {}};
    def.clips = {idle, shot};
    def.states = {{.name = "Idle", .clip = "Idle"}, {.name = "Shot", .clip = "Shot"}};
    def.transitions = {On("Idle", "Shot", "Shoot", 0)};
    def.defaultState = "Idle";
    return def;
}

SoundId WeaponSound(const std::string& name) {
    if (name == "rifle") {
        return SoundId::ShotRifle;
    }
    if (name == "smg") {
        return SoundId::ShotPistol;
    }
    if (name == "cannon") {
        return SoundId::ShotLauncher;
    }
    if (name == "rail") {
        return SoundId::ShotLaser;
    }
    if (name == "shotgun") {
        return SoundId::ShotShotgun;
    }
    if (name == "flame") {
        return SoundId::Flame;
    }
    return SoundId::ShotBlaster;
}

// --- Effects ------------------------------------------------------------------------------

namespace {

Template ParticlesTemplate(std::string name, ParticleSettings s) {
    return Template{std::move(name), true, [s](GameObject& root) { root.AddComponent<ParticleSystem>(s); }};
}

} // namespace

Template MuzzleFlashTemplate(Color color) {
    ParticleSettings s;
    s.duration = 0.05f;
    s.burst = 8;
    s.lifetime = Vec2(0.05f, 0.12f);
    s.speed = Vec2(2, 6);
    s.size = Vec2(0.15f, 0.35f);
    s.spreadAngle = 18;
    s.startColor = color;
    s.endColor = Color(color.r, color.g, color.b, 0);
    s.shape = SpriteShape::Star;
    return ParticlesTemplate("MuzzleFlash", s);
}

Template HitEffectTemplate(Color color) {
    ParticleSettings s;
    s.duration = 0.05f;
    s.burst = 14;
    s.lifetime = Vec2(0.1f, 0.35f);
    s.speed = Vec2(2, 7);
    s.size = Vec2(0.06f, 0.14f);
    s.spreadAngle = 70;
    s.drag = 3;
    s.startColor = color.Lighter(0.4f);
    s.endColor = Color(color.r, color.g, color.b, 0);
    s.shape = SpriteShape::Spark;
    return ParticlesTemplate("Hit", s);
}

Template DeathBurstTemplate(Color color) {
    ParticleSettings s;
    s.duration = 0.1f;
    s.burst = 45;
    s.lifetime = Vec2(0.5f, 1.1f);
    s.speed = Vec2(2, 6);
    s.size = Vec2(0.25f, 0.55f);
    s.endSize = 0.2f;
    s.spreadAngle = 180;
    s.drag = 2;
    s.startColor = color.Lighter(0.5f);
    s.endColor = Color(0.2f, 0.2f, 0.2f, 0);
    s.shape = SpriteShape::Smoke;
    s.additive = false;
    return Template{"DeathBurst", true, [s](GameObject& root) {
                        GameObject& puff = root.world().CreateObject("Puff", &root);
                        puff.transform().SetLocalPosition(Vec3(0, 1, 0));
                        puff.AddComponent<ParticleSystem>(s);
                    }};
}

Template CageOpenTemplate(Color color) {
    ParticleSettings s;
    s.duration = 0.1f;
    s.burst = 60;
    s.lifetime = Vec2(0.4f, 0.9f);
    s.speed = Vec2(3, 8);
    s.size = Vec2(0.1f, 0.25f);
    s.spreadAngle = 180;
    s.drag = 2;
    s.startColor = color.Lighter(0.6f);
    s.endColor = Color(color.r, color.g, color.b, 0);
    s.shape = SpriteShape::Star;
    return ParticlesTemplate("CageOpen", s);
}

Template MakeProjectileTemplate(const std::string& name, const ProjectileDef& def) {
    Template muzzle = MuzzleFlashTemplate(def.color);
    Template hit = HitEffectTemplate(def.color);
    return Template{name, true, [def, muzzle, hit](GameObject& root) {
                        root.SetTag("Bullet");
                        root.SetLayer(kLayerProjectile);
                        auto& body = root.AddComponent<Rigidbody>();
                        body.SetUseGravity(false);
                        body.SetContinuous(true);
                        body.SetMass(0.01f);
                        root.AddComponent<SphereCollider>(def.size);
                        root.AddComponent<Damage>();
                        auto& glow = root.AddComponent<SpriteRenderer>();
                        glow.shape = SpriteShape::Glow;
                        glow.color = def.color;
                        glow.size = Vec2(def.size * 4);
                        glow.additive = true;
                        // Creation hooks run after the build, so the spread sees these values.
                        auto& bc = root.AddComponent<BulletController>();
                        bc.speed = def.speed;
                        bc.accuracy = def.accuracy;
                        bc.timeLife = def.timeLife;
                        bc.muzzlePrefab = muzzle;
                        bc.hitPrefab = hit;
                    }};
}

} // namespace cagebreak
