/*
 * Assembles complete fighters and cages in a live world and lets a test drive them frame by frame.
 * The fixture's constructor installs the services first; Fighter then builds and cross-links the
 * components and hands back pointers to them, and AddCage hangs a cage on such a fighter. Tests
 * deal damage with Shot, advance time with Frames and read the outcome from the components or from
 * Score. Without a director, what combat reports through MatchEvents lands in the fixture's call
 * records, which Score then reads.
 */
#pragma once
// Fighters built in code for the combat and motion tests: the stage of the match tests
// without its director (MatchEvents hooks that record what combat tells the match, and
// the match clock), physics, null audio, and a fighter with a body capsule, a hit relay,
// a targeting sphere and the combat components wired. The HUD's tests ask for the
// director too.

#include "combat/cage.h"
#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "combat/trigger_relay.h"
#include "fighter/match_events.h"
#include "match/arena_fixture.h"
#include "motion/bot_movement.h"
#include "motion/character_movement.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"

#include <map>
#include <string>
#include <vector>

namespace cagebreak::test {

// Plain pointers to objects the world owns, so copies refer to the same fighter and all of them
// dangle once its root is destroyed. For a robot, hc and mv point to the BotHealth and BotMovement
// variants through their base types.
struct FighterParts {
    Character* c = nullptr;
    HealthController* hc = nullptr;
    CharacterController* cc = nullptr;
    CharacterMovement* mv = nullptr;
    Rigidbody* rb = nullptr;
    CapsuleCollider* body = nullptr;
    SphereCollider* sphere = nullptr;
    GameObject& root() const { return c->gameObject(); }
};

// Tests fill this with designated initialisers, which C++ requires in declaration order, so
// reordering the fields breaks their calls.
struct FighterOptions {
    int team = 0;
    int maxHealth = 1000;
    float damage = 100;
    bool robot = false;
    bool flame = false;
    int muzzles = 1;
};

// What the fighters told the match, when no director hears it.
struct MatchCalls {
    std::map<int, float> scores; // by team, robots' and "no team" (-1) too
    // Keeps the single awards in the order they came, where the map above holds the sums.
    std::vector<std::pair<int, float>> scored;
    std::vector<Vec3> robotsDown;
    std::vector<int> rescuesEnded;
    std::vector<std::pair<int, Vec3>> rescueCalls;
};

struct CombatFixture : ArenaFixture {
    // Set in the initialiser list after the base, because physics is installed into the world that
    // the base provides.
    PhysicsWorld& physics;
    MatchCalls calls;

    explicit CombatFixture(Director director = Director::Without)
        : ArenaFixture(600, 1, director), physics(InstallPhysics(world)) {
        InstallAnimation(world);
        InstallAudio(world, AudioOptions{.null = true, .masterVolume = 1, .backgroundSynthesis = false});
        // With a director present the hooks are left alone, so that it hears the events itself and
        // the records here stay empty.
        if (director == Director::Without) {
            RecordMatchEvents();
        }
    }

    void RecordMatchEvents() {
        MatchEvents& e = MatchEvents::Of(world);
        // The hooks capture this fixture's address, so it must stay in place while they can fire.
        // The map starts an unseen team at zero and accepts negative numbers such as -1, which an
        // array index would not.
        e.score = [this](int team, float amount) {
            calls.scores[team] += amount;
            calls.scored.emplace_back(team, amount);
        };
        e.robotDown = [this](Vec3 at) { calls.robotsDown.push_back(at); };
        e.rescueEnded = [this](int team) { calls.rescuesEnded.push_back(team); };
        e.callRescue = [this](int team, Vec3 where) { calls.rescueCalls.emplace_back(team, where); };
        // Reads as zero while there is no TimeCounter, so combat code can ask for the time in a
        // test that has no clock.
        e.matchClock = [] {
            const TimeCounter* tc = TimeCounter::Instance();
            return tc != nullptr ? tc->GetTime() : 0.0f;
        };
    }

    // Builds the root with its stats, health, weapon and movement, then the child objects for
    // hits, targeting, muzzles and, on request, the flame. The name also becomes the character's
    // displayed name. Callers usually run a frame or more before relying on contacts.
    FighterParts Fighter(const std::string& name, Vec3 pos, FighterOptions o = {}) {
        GameObject& root = world.CreateObject(name);
        root.transform().SetPosition(pos);
        root.SetTag("Player");
        root.SetLayer(kLayerFighter);
        FighterParts f;
        GameObject& skin = world.CreateObject("Skin", &root);
        world.CreateObject("Mesh", &skin).AddComponent<MeshRenderer>();
        f.c = &root.AddComponent<Character>();
        auto& stat = root.AddComponent<CharacterStat>();
        // All three entries of each stat are equal, so the result does not depend on which entry
        // is in use.
        stat.speeds = {4, 4, 4};
        stat.damages = {o.damage, o.damage, o.damage};
        stat.maxHealths = {o.maxHealth, o.maxHealth, o.maxHealth};
        f.hc = o.robot ? &root.AddComponent<BotHealth>() : &root.AddComponent<HealthController>();
        f.cc = &root.AddComponent<CharacterController>();
        f.mv = o.robot ? &root.AddComponent<BotMovement>() : &root.AddComponent<CharacterMovement>();
        f.rb = &root.AddComponent<Rigidbody>();
        f.rb->SetUseGravity(false);
        f.rb->SetConstraints(ConstraintsOf(RigidMode::Moving));
        f.body = &root.AddComponent<CapsuleCollider>(0.5f, 2.0f);
        f.body->SetCenter(Vec3(0, 1, 0));
        // The links run both ways: the character knows its parts, and health, weapon and movement
        // each know the character. A component added here needs both halves to work with the rest.
        f.c->skin = Handle<GameObject>(&skin);
        f.c->skinMeshs.emplace_back(skin.child(0)->GetComponent<MeshRenderer>());
        f.c->characterStat = Handle<CharacterStat>(&stat);
        f.c->healthController = Handle<HealthController>(f.hc);
        f.c->characterController = Handle<CharacterController>(f.cc);
        f.c->characterMovement = Handle<CharacterMovement>(f.mv);
        f.hc->character = Handle<Character>(f.c);
        f.cc->character = Handle<Character>(f.c);
        f.mv->character = Handle<Character>(f.c);
        f.mv->Audio = Handle<AudioSource>(&root.AddComponent<AudioSource>());
        GameObject& relay = world.CreateObject("Relay", &root);
        relay.SetLayer(kLayerFighter);
        // Slightly larger than the 0.5 by 2.0 body, so this trigger encloses it. TakeDamage passes
        // what it receives on to the health controller.
        auto& rc = relay.AddComponent<CapsuleCollider>(0.6f, 2.2f);
        rc.SetCenter(Vec3(0, 1, 0));
        rc.SetTrigger(true);
        relay.AddComponent<TakeDamage>().healthController = Handle<HealthController>(f.hc);
        GameObject& sphere = world.CreateObject("Sphere", &root);
        sphere.SetLayer(kLayerSensor);
        // The radius of 6 is what the targeting tests measure against, including the limit of 12
        // for a downed team-mate.
        f.sphere = &sphere.AddComponent<SphereCollider>(6.0f);
        f.sphere->SetTrigger(true);
        sphere.AddComponent<TriggerRelay>().target = Handle<Component>(f.cc);
        f.cc->sphereCollider = Handle<SphereCollider>(f.sphere);
        for (int m = 0; m < o.muzzles; ++m) {
            GameObject& muzzle = world.CreateObject("Muzzle" + std::to_string(m), &root);
            // Muzzle 0 is on the centre line and each further one is 0.3 to the side, so a shot's
            // x position tells which muzzle fired it.
            muzzle.transform().SetLocalPosition(Vec3(0.3f * static_cast<float>(m), 1, 0.8f));
            f.cc->shootPoints.emplace_back(&muzzle);
        }
        if (o.flame) {
            GameObject& flame = world.CreateObject("Flame", &root);
            flame.SetTag("ThrowFire");
            flame.SetLayer(kLayerProjectile);
            flame.transform().SetLocalPosition(Vec3(0, 1, 2.5f));
            flame.AddComponent<BoxCollider>(Vec3(1, 1, 4)).SetTrigger(true);
            flame.AddComponent<Damage>();
            // The flame starts switched off; ThrowFire brings it to life and it is off again when
            // the burst ends.
            flame.SetActive(false);
            f.cc->flame = Handle<GameObject>(&flame);
            f.cc->isThrowFire = true;
        }
        // A robot's team option is ignored in favour of the shared robot team.
        f.c->info->team = o.robot ? kRobotTeam : o.team;
        f.c->SetInfor(name, "1");
        return f;
    }

    // A damaging object of `shooter` that is not in the physics world.
    Damage& Shot(const FighterParts& shooter, float amount) {
        GameObject& o = world.CreateObject("Shot");
        auto& d = o.AddComponent<Damage>();
        d.SetShooter(*shooter.c);
        // Written after SetShooter, so the requested amount stands whatever the shooter's own
        // damage is.
        d.damage = amount;
        return d;
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // Each frame is 0.02 s, so 50 of them make one second.
            world.Frame(1.0 / 50);
        }
    }
    float Score(int team) const {
        // With an arena the team is used as an array index and must be a valid one. Without it, a
        // team that never scored reads as zero.
        if (arena != nullptr) {
            return arena->scores[static_cast<size_t>(team)];
        }
        auto it = calls.scores.find(team);
        return it != calls.scores.end() ? it->second : 0.0f;
    }
};

} // namespace cagebreak::test

namespace cagebreak::test {

// Both pointers belong to the world and stay usable for as long as the fighter's children exist.
struct CageParts {
    CheckCage* check = nullptr;
    CageController* cage = nullptr;
};

// The placement footprint and the cage, both inactive children of the fighter.
inline CageParts AddCage(World& world, FighterParts& f, float timeCage = 15, int maxHealth = 1000) {
    CageParts out;
    GameObject& footprint = world.CreateObject("CheckCage", &f.root());
    footprint.SetLayer(kLayerSensor);
    footprint.SetActive(false);
    // The footprint is 2 units wide, so a spot is clear when walls are at least 1 unit from its
    // centre. Raising the box by half its height rests it on the floor.
    auto& box = footprint.AddComponent<BoxCollider>(Vec3(2, 2, 2));
    box.SetCenter(Vec3(0, 1, 0));
    box.SetTrigger(true);
    out.check = &footprint.AddComponent<CheckCage>();
    out.check->boxCollider = Handle<BoxCollider>(&box);
    out.check->character = Handle<GameObject>(&f.root());
    GameObject& cageObject = world.CreateObject("Cage", &f.root());
    cageObject.SetTag("Cage");
    cageObject.SetLayer(kLayerFighter);
    cageObject.SetActive(false);
    // This outer volume is a little larger than the bars inside it, 0.9 against 0.8 in radius, and
    // both are raised by half their height to stand on the floor.
    auto& volume = cageObject.AddComponent<CapsuleCollider>(0.9f, 2.6f);
    volume.SetCenter(Vec3(0, 1.3f, 0));
    volume.SetTrigger(true);
    out.cage = &cageObject.AddComponent<CageController>();
    GameObject& bars = world.CreateObject("Bars", &cageObject);
    bars.SetTag("Cage");
    bars.SetLayer(kLayerFighter);
    auto& solid = bars.AddComponent<CapsuleCollider>(0.8f, 2.4f);
    solid.SetCenter(Vec3(0, 1.2f, 0));
    // The bars start as a trigger so that they block nothing; they turn solid when the cage
    // closes.
    solid.SetTrigger(true);
    out.cage->cageCapsule = Handle<CapsuleCollider>(&solid);
    // The cage needs the fighter's own body collider, because it makes that a trigger on closing
    // and solid again on opening.
    out.cage->capsuleColliderChar = Handle<CapsuleCollider>(f.body);
    out.cage->healthController = Handle<HealthController>(f.hc);
    // Time and health together set the drain: 1000 over 15 s is about 6.7 for each 0.1 s tick.
    out.cage->timeCage = timeCage;
    out.cage->maxHealth = maxHealth;
    // These last links form the chain from going down to being caged: health starts the placement
    // check, and the check closes the cage. They must be in place before the fighter is downed.
    out.check->cageController = Handle<CageController>(out.cage);
    f.hc->checkCage = Handle<CheckCage>(out.check);
    return out;
}

} // namespace cagebreak::test
