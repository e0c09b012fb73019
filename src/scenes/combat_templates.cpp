/*
 * Builds the combat side of a fighter in code: animator controller definitions, effect and
 * projectile templates, and the child objects, colliders and handles that tie them to a Character.
 * The clips carry event names such as "_Shoot", and BindCombatMessages maps those names to
 * component methods, so it has to run on a message table before a controller is built against that
 * table. AddHeroCombat makes its controller and templates on each call, while a robot's are made
 * once by MakeRobotKit and attached by AddRobotCombat. Both paths begin with AddCommon, which
 * needs the Character's health, controller and movement handles to be set already; heroes then
 * also get a cage.
 */
#include "scenes/combat_templates.h"

#include "combat/bullet_controller.h"
#include "combat/cage.h"
#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "combat/items.h"
#include "combat/trigger_relay.h"
#include "fighter/character.h"
#include "motion/bot_movement.h"
#include "motion/character_movement.h"
#include "platform/anim/stock_clips.h"
#include "platform/audio/audio.h"
#include "platform/core/expect.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/physics/physics.h"
#include "platform/render/effects.h"
#include "platform/render/mesh_group.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"
#include "scenes/looks.h"

namespace cagebreak {

// Runs for every hero and robot that is wired, so one world's table receives the same bindings
// many times; anything added here must bear being repeated.
void BindCombatMessages(MessageTable& messages) {
    messages.Bind<CharacterController>("_Shoot", &CharacterController::Shoot);
    messages.Bind<CharacterController>("_EndShoot", &CharacterController::EndShoot);
    // A robot's shot events come from an animator that shares its muzzle object with a BotGun, so
    // the two shot names are bound on that type as well as on CharacterController.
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
    // A weapon may have no fire times, and front() on an empty vector is undefined, so 0 stands
    // in.
    float first = weapon.fireTimes.empty() ? 0.0f : weapon.fireTimes.front();
    AnimationClip c = stock::ShotClip("Shot", first, weapon.shotClip);
    // Any event that came with the stock clip would fire in addition to the weapon's own times.
    c.events.clear();
    if (!weapon.flame) {
        for (float t : weapon.fireTimes) {
            c.events.push_back({t, "_Shoot"});
        }
        c.events.push_back({weapon.shotClip, "_EndShoot"});
    }
    return c;
}

// A transition with one condition, the named trigger. The duration is the blend between the two
// states; callers pass 0 for a switch that must not wait for a blend, as into a roll.
TransitionDef On(const char* from, const char* to, const char* trigger, float duration = 0.08f) {
    return TransitionDef{.from = from, .to = to, .conditions = {{trigger}}, .duration = duration};
}

} // namespace

// States name clips, and transitions name states and parameters, as plain strings the compiler
// does not check, so a rename has to be made in every list. With the default RollDef the roll
// covers 4.5 units in 0.6 seconds, 7.5 units per second on average. No transition leads from Roll
// to Shot, so a shot cannot interrupt a roll.
AnimatorControllerDef HeroAnimatorDef(const std::string& name, const WeaponDef& weapon, RollDef roll) {
    AnimatorControllerDef def;
    def.name = name;
    def.parameters = {{"V", ParameterType::Float},         {"Shoot", ParameterType::Trigger},
                      {"Roll", ParameterType::Trigger},    {"Death", ParameterType::Trigger},
                      {"StandUp", ParameterType::Trigger}, {"Relive", ParameterType::Trigger}};
    // Revival happens standing (the fighter stood up in its cage): a short breath, then
    // back to running.
    AnimationClip relive = stock::IdleClip("Relive");
    // The idle clip is shortened and made to end, because a looping clip would have no end at
    // which to leave the Relive state.
    relive.duration = 0.4f;
    relive.loop = false;
    def.clips = {stock::IdleClip(),
                 stock::RunClip("Run", 0.6f, "FootStep"),
                 HeroShotClip(weapon),
                 stock::RollClip("Roll", roll.distance, roll.seconds, "_EndRoll"),
                 stock::FallClip("Death", 0.8f),
                 stock::StandUpClip("StandUp", 0.8f),
                 relive};
    // In Move, V at 0 is pure Idle and at 1 pure Run, with a mix in between. Death and StandUp
    // name themselves as next, so when their clip ends they hold until a transition takes them
    // out; Shot, Roll and Relive leave next at its default.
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

// The body has just Move and Roll. Shots run on the separate gun animators, so a robot's aim and
// fire do not disturb its run cycle, and there are no states here for going down or revival.
AnimatorControllerDef RobotBodyAnimatorDef(const std::string& name) {
    AnimatorControllerDef def;
    def.name = name;
    def.parameters = {{"V", ParameterType::Float}, {"Roll", ParameterType::Trigger}};
    // A bot's roll plays in place (its body stays on its agent): a spin that ends the roll.
    def.clips = {stock::IdleClip(), stock::RunClip("Run", 0.8f), stock::RollClip("Roll", 0, 0.6f, "_EndRoll")};
    def.states = {{.name = "Move", .blendParameter = "V", .blend = {{"Idle", 0}, {"Run", 1}}},
                  {.name = "Roll", .clip = "Roll", .exitDuration = 0}};
    def.transitions = {On("Move", "Roll", "Roll", 0)};
    def.defaultState = "Move";
    return def;
}

// The firing frame is a fixed quarter of the clip: a shotClip of 0.4 gives "_Shoot" at 0.1 and
// "_EndShoot" at 0.4. Lengthening the clip therefore delays the shot as well as the end.
AnimatorControllerDef RobotGunAnimatorDef(const std::string& name, float shotClip) {
    AnimatorControllerDef def;
    def.name = name;
    def.parameters = {{"Shoot", ParameterType::Trigger}};
    // The clips are filled by position: name, duration, loop, then the event list. The last two
    // lists stay empty in both clips, so this controller serves to time the events.
    AnimationClip idle{"Idle", 1.0f, true, {}, {}, {}};
    AnimationClip shot{"Shot", shotClip, false, {{shotClip * 0.25f, "_Shoot"}, {shotClip, "_EndShoot"}}, {}, {}};
    def.clips = {idle, shot};
    def.states = {{.name = "Idle", .clip = "Idle"}, {.name = "Shot", .clip = "Shot"}};
    // Shoot leads out of Idle alone, so a trigger raised while the Shot clip runs cannot restart
    // it.
    def.transitions = {On("Idle", "Shot", "Shoot", 0)};
    def.defaultState = "Idle";
    return def;
}

// Matches the exact, case-sensitive name. An unknown or empty name falls through to the blaster
// without a log line, so a misspelt name in the content shows up only as the wrong sound. Some
// names differ from their sound: "smg" plays ShotPistol, "cannon" ShotLauncher and "rail"
// ShotLaser.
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

// The settings are captured by value, since the template is used long after the caller's local
// settings are gone.
Template ParticlesTemplate(std::string name, ParticleSettings s) {
    return Template{std::move(name), true, [s](GameObject& root) { root.AddComponent<ParticleSystem>(s); }};
}

} // namespace

// A narrow, very short burst: emission lasts 0.05 and a particle lives at most 0.12, so the flash
// is over within 0.17 seconds.
Template MuzzleFlashTemplate(Color color) {
    ParticleSettings s;
    s.duration = 0.05f;
    s.burst = 8;
    s.lifetime = Vec2(0.05f, 0.12f);
    s.speed = Vec2(2, 6);
    s.size = Vec2(0.15f, 0.35f);
    s.spreadAngle = 18;
    s.startColor = color;
    // Fading the alpha while keeping the same red, green and blue lets the flash vanish without
    // changing hue.
    s.endColor = Color(color.r, color.g, color.b, 0);
    s.shape = SpriteShape::Star;
    return ParticlesTemplate("MuzzleFlash", s);
}

// Sprays much wider than the muzzle flash, 70 degrees against 18, and drag slows the sparks. They
// start lighter than the projectile's colour and settle into it as they fade.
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
    // Additive blending can only brighten what is behind it, so the fade to dark grey would not
    // read as smoke.
    s.additive = false;
    // The root's position belongs to whoever spawns the burst, so the lift of one unit, to about
    // the middle of a fighter, is put on a child.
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
    return Template{"CageOpen", true, [s](GameObject& root) {
                        root.AddComponent<ParticleSystem>(s);
                        auto& sound = root.AddComponent<AudioSource>();
                        sound.SetClip(SoundId::CageOpen);
                        sound.spatial = true;
                        // Nothing in the template asks for playback, so enabling the object has to
                        // start the sound.
                        sound.playOnEnable = true;
                    }};
}

// The muzzle and hit templates are built once here and captured, so spawning a shot copies ready
// templates instead of filling in the settings again.
Template MakeProjectileTemplate(const std::string& name, const ProjectileDef& def) {
    Template muzzle = MuzzleFlashTemplate(def.color);
    Template hit = HitEffectTemplate(def.color);
    return Template{name, true, [def, muzzle, hit](GameObject& root) {
                        root.SetTag("Bullet");
                        root.SetLayer(kLayerProjectile);
                        auto& body = root.AddComponent<Rigidbody>();
                        // Without gravity a shot keeps a straight line, so its path depends on its
                        // speed and spread alone.
                        body.SetUseGravity(false);
                        // A fast shot can cross more than its own size in one physics step: at
                        // speed 30 and 60 steps a second it moves 0.5, against a size of 0.12.
                        // Continuous detection keeps it from skipping past a thin collider.
                        body.SetContinuous(true);
                        body.SetMass(0.01f);
                        root.AddComponent<SphereCollider>(def.size);
                        root.AddComponent<Damage>();
                        auto& glow = root.AddComponent<SpriteRenderer>();
                        glow.shape = SpriteShape::Glow;
                        glow.color = def.color;
                        // The glow is drawn larger than the collider so that a small shot stays
                        // visible: a size of 0.12 gives a glow 0.48 across.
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

// --- Items and wrecks ----------------------------------------------------------------------

Template MakeHealthItemTemplate() {
    // Items come and go all match, and every robot kind and match drops the same model
    // (its part meshes are the process's shared ones): its merged mesh is kept for the
    // process, so no match merges it again.
    static MergedMeshKeeper merged;
    // The static keeper needs no capture, so every copy of the template reaches the same one.
    return Template{"HealthItem", true, [](GameObject& root) {
                        World& w = root.world();
                        root.SetTag("HealthItem");
                        root.SetLayer(kLayerItem);
                        auto& volume = root.AddComponent<SphereCollider>(0.5f);
                        // As a trigger the item reports overlaps without blocking anyone's way.
                        // Its mask and layer pair with those of the PickUpField made in AddCommon,
                        // which sits on kLayerSensor and looks for kLayerItem; change the two
                        // sides together.
                        volume.SetTrigger(true);
                        volume.SetCollisionMask(LayerBit(kLayerSensor)); // pick-up fields and brains
                        auto& item = root.AddComponent<ItemPickUp>();
                        const GameObject* model = BuildHealthItemModel(root).get();
                        // A missing model or mesh group skips only the keeping of the merged mesh;
                        // the rest of the item is still built.
                        if (const MeshGroup* group = model ? model->GetComponent<MeshGroup>() : nullptr) {
                            merged.Keep(*group);
                        }
                        GameObject& circle = w.CreateObject("Circle", &root);
                        circle.transform().SetLocalPosition(Vec3(0, 1.5f, 0));
                        auto& canvas = circle.AddComponent<Canvas>();
                        canvas.renderMode = RenderMode::WorldSpace;
                        // Canvas units become world units here: 80 times 0.01 makes the circle 0.8
                        // across.
                        canvas.worldScale = 0.01f;
                        canvas.referenceResolution = Vec2(80, 80);
                        circle.AddComponent<RectTransform>().sizeDelta = Vec2(80, 80);
                        GameObject& back = w.CreateObject("Back", &circle);
                        back.AddComponent<RectTransform>().Stretch();
                        back.AddComponent<Image>(Sprite::MakeRing(10), Color(0, 0, 0, 0.45f)).raycastTarget = false;
                        GameObject& fillObject = w.CreateObject("Fill", &circle);
                        fillObject.AddComponent<RectTransform>().Stretch();
                        auto& fill = fillObject.AddComponent<Image>(Sprite::MakeRing(10), Color(0.45f, 1.0f, 0.5f, 1));
                        fill.fillMethod = FillMethod::Radial360;
                        fill.raycastTarget = false;
                        // The circle starts empty and hidden. ItemPickUp receives handles to both
                        // the circle and its fill, which it needs to show progress.
                        fill.SetFillAmount(0);
                        circle.SetActive(false);
                        item.cicle = Handle<GameObject>(&circle);
                        item.cicleFill = Handle<Image>(&fill);
                    }};
}

Template MakeWreckTemplate(Color color) {
    ParticleSettings smoke;
    smoke.looping = true;
    smoke.rateOverTime = 12;
    smoke.lifetime = Vec2(0.8f, 1.6f);
    smoke.speed = Vec2(0.4f, 1.2f);
    smoke.size = Vec2(0.3f, 0.6f);
    smoke.endSize = 2;
    smoke.spreadAngle = 20;
    smoke.startColor = Color(0.25f, 0.25f, 0.25f, 0.7f);
    smoke.endColor = Color(0.1f, 0.1f, 0.1f, 0);
    smoke.shape = SpriteShape::Smoke;
    smoke.additive = false;
    // Wrecks come and go all match; every colour paints the same part meshes (the
    // process's shared ones), so their merged mesh is kept for the process.
    static MergedMeshKeeper merged;
    return Template{"Wreck", true, [color, smoke](GameObject& root) {
                        const GameObject* model = BuildWreckModel(root, color).get();
                        if (const MeshGroup* group = model ? model->GetComponent<MeshGroup>() : nullptr) {
                            merged.Keep(*group);
                        }
                        GameObject& puff = root.world().CreateObject("Smoke", &root);
                        // Particles leave along the object's forward axis, so forward is turned
                        // upward to make the narrow cone rise. The 180-degree bursts above need no
                        // such turn.
                        puff.transform().SetLocalRotation(LookRotation(vec::Up));
                        puff.transform().SetLocalPosition(Vec3(0, 0.5f, 0));
                        puff.AddComponent<ParticleSystem>(smoke);
                    }};
}

// --- Fighter wiring -----------------------------------------------------------------------

namespace {

// Shared by every hero's cage; HeroDef has no say in them.
constexpr float kCageTime = 12;
constexpr int kCageHealth = 1000;

// A failed build is logged and does not stop the fighter's wiring: r.controller is returned in
// either case.
std::shared_ptr<const AnimatorController> Build(const AnimatorControllerDef& def, const MessageTable& messages) {
    AnimatorBuildResult r = BuildAnimatorController(def, messages);
    if (!r.ok()) {
        log::Error("Combat templates: " + r.error);
    }
    return r.controller;
}

// Binds first, because the event names in the clips are checked against the table during the
// build.
std::shared_ptr<const AnimatorController> Build(const AnimatorControllerDef& def, World& w) {
    BindCombatMessages(w.messages());
    return Build(def, w.messages());
}

Material ReliveMaterial() {
    Material m = SolidMaterial(Color(1, 1, 1, 1));
    m.emissive = Color(1, 1, 0.85f, 0.9f);
    return m;
}

// The glow loops, so it is shown and hidden by switching its object on and off, and it starts off.
// The object is a child of root; the returned handle merely refers to it.
Handle<GameObject> UpHealthGlow(GameObject& root) {
    ParticleSettings s;
    s.looping = true;
    s.rateOverTime = 30;
    s.lifetime = Vec2(0.5f, 0.9f);
    s.speed = Vec2(0.8f, 1.6f);
    s.size = Vec2(0.08f, 0.16f);
    s.shapeRadius = 0.5f;
    s.spreadAngle = 15;
    s.startColor = Color(0.55f, 1.0f, 0.6f, 1);
    s.endColor = Color(0.3f, 0.9f, 0.4f, 0);
    s.shape = SpriteShape::Star;
    GameObject& o = root.world().CreateObject("UpHealth", &root);
    o.transform().SetLocalRotation(LookRotation(vec::Up));
    o.AddComponent<ParticleSystem>(s);
    o.SetActive(false);
    return Handle<GameObject>(&o);
}

// What heroes and robots share: relays, field, sounds, the movement's links, effects.
void AddCommon(GameObject& root, Character& c, const Template& deathEffect, const Material& relive) {
    World& w = root.world();
    // The three handles are dereferenced without a check, so the fighter's core must be complete
    // before this runs.
    HealthController& h = *c.healthController.get();
    CharacterController& cc = *c.characterController.get();
    CharacterMovement& mv = *c.characterMovement.get();
    mv.character = Handle<Character>(&c);
    auto& audio = root.AddComponent<AudioSource>();
    audio.spatial = true;
    mv.Audio = Handle<AudioSource>(&audio);
    mv.Footsteps = {SoundId::Footstep1, SoundId::Footstep2, SoundId::Footstep3, SoundId::Footstep4};
    mv.FootStepsRate = 0.22f;
    mv.runRotationSpeed = 120;
    // A root without a rigid body is accepted and simply gets no constraints.
    if (Rigidbody* rb = root.GetComponent<Rigidbody>()) {
        rb->SetConstraints(ConstraintsOf(RigidMode::Moving));
    }
    GameObject* sphere = root.Find("TargetSphere");
    // The sphere comes with the fighter's core. The relay passes its trigger events to the
    // CharacterController, which sits on another object. Without a sphere the expectation fails,
    // targeting stays unwired and the rest of the wiring goes on.
    if (CB_EXPECT(sphere != nullptr, "combat templates: a fighter without a targeting sphere")) {
        sphere->AddComponent<TriggerRelay>().target = Handle<Component>(&cc);
        cc.sphereCollider = Handle<SphereCollider>(sphere->GetComponent<SphereCollider>());
    }
    // Shots are caught by this trigger rather than by the solid body. The capsule is 2.0 high and
    // centred at 1.0, so it reaches from the feet to head height, and its TakeDamage leads to the
    // fighter's HealthController.
    GameObject& relay = w.CreateObject("HitRelay", &root);
    relay.SetLayer(kLayerFighter);
    auto& relayVolume = relay.AddComponent<CapsuleCollider>(0.6f, 2.0f);
    relayVolume.SetCenter(Vec3(0, 1.0f, 0));
    relayVolume.SetTrigger(true);
    relayVolume.SetCollisionMask(LayerBit(kLayerProjectile)); // shots and flames
    relay.AddComponent<TakeDamage>().healthController = Handle<HealthController>(&h);
    GameObject& field = w.CreateObject("PickUpField", &root);
    field.SetLayer(kLayerSensor);
    // The radius adds to the item's own 0.5, so a pick-up begins when the two centres come within
    // 1.8 units.
    auto& fieldVolume = field.AddComponent<SphereCollider>(1.3f);
    fieldVolume.SetTrigger(true);
    fieldVolume.SetCollisionMask(LayerBit(kLayerItem));
    auto& pick = field.AddComponent<PickUpField>();
    pick.healthController = Handle<HealthController>(&h);
    pick.speed = 0.8f;
    h.DeathEffect = deathEffect;
    h.reliveMaterial = relive;
    h.upHealthEffect = UpHealthGlow(root);
}

// Builds the placement footprint and the cage, both inactive, and links them in a ring: the
// HealthController knows CheckCage, CheckCage knows the CageController, and that points back to
// the HealthController. Breaking one link cuts the hero's way into or out of the cage.
void AddCage(GameObject& root, Character& c) {
    World& w = root.world();
    HealthController& h = *c.healthController.get();
    Color cageColor(0.75f, 0.8f, 0.9f, 1);

    GameObject& footprint = w.CreateObject("CheckCage", &root);
    footprint.SetLayer(kLayerFootprint);
    // Slightly wider than the cage it finds room for: 1.8 against the outer capsule's diameter of
    // 1.7, which leaves 0.05 on each side.
    auto& box = footprint.AddComponent<BoxCollider>(Vec3(1.8f, 2.0f, 1.8f));
    box.SetCenter(Vec3(0, 1, 0));
    box.SetTrigger(true);
    box.SetCollisionMask(LayerBit(kLayerObstacle) | LayerBit(kLayerFighter)); // cover and cages
    auto& check = footprint.AddComponent<CheckCage>();
    check.boxCollider = Handle<BoxCollider>(&box);
    check.character = Handle<GameObject>(&root);
    check.speed = 8;
    footprint.SetActive(false);

    GameObject& cageObject = w.CreateObject("Cage", &root);
    cageObject.SetTag("Cage");
    cageObject.SetLayer(kLayerFighter);
    // Encloses the bars' capsule by 0.1 all round, so a shot reaches this volume, on the
    // CageController's own object, before it would reach the bars.
    auto& volume = cageObject.AddComponent<CapsuleCollider>(0.85f, 2.5f);
    volume.SetCenter(Vec3(0, 1.25f, 0));
    volume.SetTrigger(true);
    volume.SetCollisionMask(LayerBit(kLayerProjectile) | LayerBit(kLayerFootprint)); // shots, flames, footprints
    auto& cage = cageObject.AddComponent<CageController>();
    cage.maxHealth = kCageHealth;
    cage.timeCage = kCageTime;
    cage.healthController = Handle<HealthController>(&h);
    cage.effect = CageOpenTemplate(cageColor);
    cage.capsuleColliderChar = Handle<CapsuleCollider>(root.GetComponent<CapsuleCollider>());
    GameObject& bars = w.CreateObject("Bars", &cageObject);
    bars.SetTag("Cage");
    bars.SetLayer(kLayerFighter);
    auto& solid = bars.AddComponent<CapsuleCollider>(0.75f, 2.3f);
    solid.SetCenter(Vec3(0, 1.15f, 0));
    // Begins as a trigger, which blocks nobody. The CageController holds this capsule as
    // cageCapsule, so that it can be made solid for the time a hero is inside.
    solid.SetTrigger(true);
    // Solid while a hero is caged, held still on the floor like its body: it meets the
    // others, not the floor it stands on.
    solid.SetCollisionMask(BodyMask(RigidMode::Frozen));
    cage.cageCapsule = Handle<CapsuleCollider>(&solid);
    BuildCageModel(cageObject, cageColor);

    GameObject& barObject = w.CreateObject("CageBar", &cageObject);
    barObject.transform().SetLocalPosition(Vec3(0, 2.9f, 0));
    auto& canvas = barObject.AddComponent<Canvas>();
    canvas.renderMode = RenderMode::WorldSpace;
    // The bar measures 160 by 20 canvas units, which comes to 1.92 by 0.24 in the world.
    canvas.worldScale = 0.012f;
    canvas.referenceResolution = Vec2(160, 20);
    barObject.AddComponent<RectTransform>().sizeDelta = Vec2(160, 20);
    GameObject& back = w.CreateObject("Back", &barObject);
    back.AddComponent<RectTransform>().Stretch();
    back.AddComponent<Image>(Sprite::Rounded(6), Color(0.05f, 0.07f, 0.12f, 0.85f)).raycastTarget = false;
    GameObject& fillObject = w.CreateObject("Fill", &barObject);
    fillObject.AddComponent<RectTransform>().Stretch(2);
    auto& fill = fillObject.AddComponent<Image>(Sprite::Rounded(5), Color(0.95f, 0.75f, 0.3f, 1));
    fill.fillMethod = FillMethod::Horizontal;
    fill.raycastTarget = false;
    cage.healthFill = Handle<Image>(&fill);
    cage.teammateFillHealth = Sprite::Rounded(5);
    cage.mineFillHealth = Sprite::Rounded(3);
    // Switched off only after the model and the bar are attached, so the whole cage appears and
    // disappears with this one object.
    cageObject.SetActive(false);

    // The footprint is made before the cage, so its link to the CageController has to wait until
    // here.
    check.cageController = Handle<CageController>(&cage);
    h.checkCage = Handle<CheckCage>(&check);
}

} // namespace

void AddFlameLook(GameObject& flame, float length, bool roar) {
    ParticleSettings s;
    s.looping = true;
    s.rateOverTime = 140;
    s.lifetime = Vec2(0.25f, 0.45f);
    // The fastest particles cover the whole length in 0.4 seconds, and the slowest move at 80
    // percent of that. For a length of 4 the speeds run from 8 to 10, so with lives of 0.25 to
    // 0.45 the fire reaches between 2 and 4.5 units.
    s.speed = Vec2(length / 0.4f * 0.8f, length / 0.4f);
    s.size = Vec2(0.25f, 0.5f);
    s.endSize = 2.5f;
    s.spreadAngle = 10;
    s.startColor = Color(1.0f, 0.85f, 0.4f, 1);
    s.endColor = Color(0.9f, 0.2f, 0.05f, 0);
    s.shape = SpriteShape::Flame;
    GameObject& fire = flame.world().CreateObject("Fire", &flame);
    // The flame object is centred on its own length, so half of it backwards is the nozzle: -2 for
    // a length of 4.
    fire.transform().SetLocalPosition(Vec3(0, 0, -length / 2));
    fire.AddComponent<ParticleSystem>(s);
    if (!roar) {
        return;
    }
    // The roar lasts as long as the flame burns.
    auto& sound = flame.AddComponent<AudioSource>();
    sound.SetClip(SoundId::Flame);
    sound.loop = true;
    sound.playOnEnable = true;
    sound.spatial = true;
    sound.volume = 0.6f;
}

// AddCommon comes first and the cage last. A hero has either a flame or a bullet template, never
// both: for a flame weapon bulletPrefap is left as it was.
void AddHeroCombat(GameObject& root, Character& c, const HeroDef& def, const HeroModel& model) {
    (void)model;
    Color color(def.weapon.color.x, def.weapon.color.y, def.weapon.color.z, 1);
    AddCommon(root, c, DeathBurstTemplate(color), ReliveMaterial());
    CharacterController& cc = *c.characterController.get();
    CharacterMovement& mv = *c.characterMovement.get();
    cc.shootSound = WeaponSound(def.weapon.sound);
    // A flame's shot clip has no "_EndShoot", so its length is the flame timer's and not that of
    // the clip.
    mv.shotClipLength = def.weapon.flame ? CharacterController::kFlameSeconds : def.weapon.shotClip;
    if (def.weapon.flame) {
        if (GameObject* flame = cc.flame.get()) {
            AddFlameLook(*flame, def.weapon.flameLength);
        }
    } else {
        cc.bulletPrefap = MakeProjectileTemplate(def.name + "Shot", ProjectileDef{.speed = def.weapon.projectileSpeed,
                                                                                  .accuracy = def.weapon.accuracy,
                                                                                  .size = def.weapon.projectileSize,
                                                                                  .color = color,
                                                                                  .timeLife = 3});
    }
    // This form of Build also binds the event names in the hero's world, so it must not be
    // replaced by the one that takes a finished table unless the binding is done separately.
    auto& animator = root.AddComponent<Animator>(Build(HeroAnimatorDef(def.name, def.weapon), root.world()));
    animator.SetDrivePartTransforms(true);
    mv.animator = Handle<Animator>(&animator);
    AddCage(root, c);
}

std::shared_ptr<const RobotKit> MakeRobotKit(const RobotDef& def) {
    Color color(def.color.x, def.color.y, def.color.z, 1);
    // The controllers are checked against the names the combat components bind; every
    // world a robot is built in binds them too (AddRobotCombat).
    MessageTable names;
    // Has to precede the two Build calls below, since an empty table would know none of the clips'
    // events. A local table is enough because no world exists at this point.
    BindCombatMessages(names);
    auto kit = std::make_shared<RobotKit>();
    kit->shot = MakeProjectileTemplate(def.name + "Shot", ProjectileDef{.speed = def.projectileSpeed,
                                                                        .accuracy = def.accuracy,
                                                                        .size = 0.14f,
                                                                        .color = color.Lighter(0.3f),
                                                                        .timeLife = 3});
    kit->deathBurst = DeathBurstTemplate(color);
    kit->wreck = MakeWreckTemplate(color);
    kit->healthItem = MakeHealthItemTemplate();
    kit->relive = ReliveMaterial();
    kit->gun = Build(RobotGunAnimatorDef(def.name + "Gun", def.shotClip), names);
    kit->body = Build(RobotBodyAnimatorDef(def.name), names);
    PrepareItemAndWreckModels();
    return kit;
}

// Takes everything shareable from the kit and adds what belongs to one robot: handles, guns and
// animators. Robots get no cage; they leave kit.wreck and may leave kit.healthItem instead.
void AddRobotCombat(GameObject& root, Character& c, const RobotDef& def, const HeroModel& model, const RobotKit& kit) {
    AddCommon(root, c, kit.deathBurst, kit.relive);
    CharacterController& cc = *c.characterController.get();
    auto* mv = dynamic_cast<BotMovement*>(c.characterMovement.get());
    auto* h = dynamic_cast<BotHealth*>(c.healthController.get());
    // The check comes after AddCommon, so a fighter with the wrong component types keeps the
    // shared wiring but gets no guns, shots, sounds or animators.
    if (mv == nullptr || h == nullptr) {
        log::Error("Combat templates: a robot needs BotMovement and BotHealth");
        return;
    }
    // The kit's controllers were checked against a table of their own, so this world still has to
    // learn the names before their events can arrive.
    BindCombatMessages(root.world().messages());
    cc.shootSound = WeaponSound(def.sound);
    mv->shotClipLength = def.shotClip;
    cc.bulletPrefap = kit.shot;
    h->xac = kit.wreck;
    h->HealthItem = kit.healthItem;
    for (size_t i = 0; i < model.muzzles.size(); ++i) {
        GameObject* muzzle = model.muzzles[i].get();
        if (muzzle == nullptr) {
            continue;
        }
        auto& gun = muzzle->AddComponent<BotGun>();
        gun.characterController = Handle<CharacterController>(&cc);
        // The index is the muzzle's place in the model, counted over empty handles too. With
        // muzzles {A, none, C} the guns are 0 and 2 while gunAnimator has two entries, so a
        // position in that list need not equal indexGun.
        gun.indexGun = static_cast<int>(i);
        mv->gunAnimator.emplace_back(&muzzle->AddComponent<Animator>(kit.gun));
    }
    auto& body = root.AddComponent<Animator>(kit.body);
    // The body animator moves the model's parts. The gun animators leave this unset, as they only
    // time the shots.
    body.SetDrivePartTransforms(true);
    mv->animator = Handle<Animator>(&body);
}

} // namespace cagebreak
