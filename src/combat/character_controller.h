#pragma once
// A fighter's targeting and firing: the current target found through the targeting
// sphere, the muzzles fired in turn, and the flame of a flame thrower. A robot's guns
// relay their own animators' events through BotGun.

#include "fighter/fighter_part.h"
#include "platform/audio/clips.h"
#include "platform/core/handle.h"
#include "platform/core/pool.h"
#include "platform/core/world.h"

#include <optional>
#include <vector>

namespace cagebreak {

class Character;
class GameObject;
class SphereCollider;

// A living enemy (to shoot down) or a downed team-mate (whose cage is shot open).
bool IsValidTarget(const Character& shooter, const Character& target);

class CharacterController : public FighterPart {
public:
    static constexpr float kFlameSeconds = 3.0f;

    Handle<Character> character;
    std::vector<Handle<GameObject>, pool::Allocator<Handle<GameObject>>> shootPoints; // pooled: robots spawn all match
    // The projectile template (projectile weapons).
    Template bulletPrefap;
    // The flame of a flame thrower: an inactive child with a "ThrowFire" trigger and a Damage.
    Handle<GameObject> flame;
    Handle<SphereCollider> sphereCollider;
    Handle<Character> enemy;
    int nextShootPoint = 0;
    bool isThrowFire = false;
    std::optional<SoundId> shootSound;

    // Prepares the flame's Damage: the owner and a fifteenth of its damage per physics step.
    void StartRun();
    void OnNamed(const std::string& /*name*/, const std::string& /*level*/) override { StartRun(); }

    // A target destroyed meanwhile (a robot) leaves no exit contact: drop it and re-scan.
    void FixedUpdate() override;
    // Targeting sphere contacts (from the sphere's own object, or through a TriggerRelay).
    void OnTriggerEnter(const TriggerEvent& e) override;
    void OnTriggerExit(const TriggerEvent& e) override;
    // Drops the target; the sphere re-reports everything inside at the next physics step.
    void ResetCollider();

    // "_Shoot": fires one projectile from the next muzzle.
    void Shoot();
    // A robot gun's shot from its own muzzle.
    void Shoot2(int gunPoint);
    // The flame on for 3 seconds.
    void ThrowFire();
    void EndThrowFire();
    // "_EndShoot".
    void EndShoot();

private:
    bool IsDown() const;
    void TargetCheck();
    void Fire(size_t point);
    void PlayShotSound();
    bool IsOwnSphere(const TriggerEvent& e) const;
};

// One gun of a robot: relays its animator's events to the robot's controller.
class BotGun : public Component {
public:
    Handle<CharacterController> characterController;
    int indexGun = 0;

    void Shoot();    // "_Shoot"
    void EndShoot(); // "_EndShoot"
};

} // namespace cagebreak
