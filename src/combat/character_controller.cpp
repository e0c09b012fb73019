/*
 * Finds a fighter's target and turns animation events into shots. A contact on the targeting
 * sphere fills `enemy` while it is empty, and the sphere is switched off and on to scan again when
 * that target is lost or unfit. Shoot, Shoot2 and ThrowFire do nothing while the fighter is down;
 * otherwise they run TargetCheck first, and the shot goes out even if the target is dropped. The
 * shooter and its damage are written into the Damage of the projectile or flame, which is what the
 * victim's side reads.
 */
#include "combat/character_controller.h"

#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "fighter/fighter_parts.h"
#include "platform/audio/audio.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/physics/physics.h"

namespace cagebreak {

// The same pair of fighters changes validity as `death` changes: an enemy stops being a target
// when it goes down, a team-mate when it is revived. A held target must therefore be checked
// again, not just a new one.
bool IsValidTarget(const Character& shooter, const Character& target) {
    if (&shooter == &target) {
        return false;
    }
    bool sameTeam = shooter.info->team == target.info->team;
    return sameTeam ? target.death : !target.death;
}

void CharacterController::StartRun() {
    if (!isThrowFire) {
        return;
    }
    Character* c = character.get();
    GameObject* f = flame.get();
    if (c == nullptr || f == nullptr) {
        return;
    }
    // The value is fixed here until the next StartRun, while Fire reads the stat for each
    // projectile. With a damage of 150 the flame deals 10 per step; without stats it deals none.
    if (Damage* d = f->GetComponent<Damage>()) {
        d->SetShooter(*c);
        CharacterStat* stat = c->characterStat.get();
        d->damage = stat != nullptr ? stat->damage / 15.0f : 0.0f;
    }
}

bool CharacterController::IsOwnSphere(const TriggerEvent& e) const {
    return e.self != nullptr && sphereCollider.get() == static_cast<Collider*>(e.self);
}

void CharacterController::OnTriggerEnter(const TriggerEvent& e) {
    if (!IsOwnSphere(e) || !e.OtherHasTag("Player") || enemy) {
        return;
    }
    Character* other = e.otherObject().GetComponentInParent<Character>();
    Character* self = character.get();
    if (other == nullptr || self == nullptr || other == self) {
        return;
    }
    // The target is stored first so that ResetCollider can clear it and restart the scan. Without
    // the restart, a healthy team-mate already inside would cause no new entry on going down and
    // would not be picked up.
    enemy = Handle<Character>(other);
    if (!IsValidTarget(*self, *other)) {
        ResetCollider();
    }
}

void CharacterController::FixedUpdate() {
    // A handle that was set but no longer resolves means the target is gone. The IsDown test
    // matters because ResetCollider would switch the sphere back on after StopFighting turned it
    // off.
    if (!enemy.IsNull() && !enemy && !IsDown()) {
        ResetCollider();
    }
}

void CharacterController::OnTriggerExit(const TriggerEvent& e) {
    // Whichever player-tagged body leaves, the target is dropped, even if another fighter left;
    // the new scan can find it again.
    if (IsOwnSphere(e) && e.OtherHasTag("Player")) {
        ResetCollider();
    }
}

void CharacterController::ResetCollider() {
    SphereCollider* s = sphereCollider.get();
    if (s != nullptr) {
        s->SetEnabled(false);
    }
    // Cleared before the sphere comes back on, because OnTriggerEnter ignores contacts while a
    // target is held.
    enemy.reset();
    if (s != nullptr) {
        s->SetEnabled(true);
    }
}

void CharacterController::TargetCheck() {
    Character* t = enemy.get();
    Character* self = character.get();
    if (t == nullptr) {
        // A target destroyed meanwhile (a robot) reads empty: drop what is left of it.
        if (!enemy.IsNull()) {
            ResetCollider();
        }
        return;
    }
    if (self == nullptr || !IsValidTarget(*self, *t)) {
        ResetCollider();
        return;
    }
    SphereCollider* s = sphereCollider.get();
    // The target is kept up to twice the sphere's radius: with a radius of 5 it is dropped beyond
    // 10. Without a sphere the reach is 0.
    float reach = s != nullptr ? 2 * s->radius() : 0;
    if (Distance(transform().position(), t->transform().position()) > reach) {
        ResetCollider();
    }
}

void CharacterController::PlayShotSound() {
    if (!shootSound) {
        return;
    }
    Character* c = character.get();
    FighterMotion* mv = c != nullptr ? c->characterMovement.Query<FighterMotion>() : nullptr;
    if (AudioSource* a = mv != nullptr ? mv->voice() : nullptr) {
        a->PlayOneShot(*shootSound);
    }
}

void CharacterController::Fire(size_t point) {
    // `point` is not checked here; callers must pass an index within `shootPoints`.
    GameObject* muzzle = shootPoints[point].get();
    Character* c = character.get();
    if (muzzle == nullptr || c == nullptr || !bulletPrefap.build) {
        log::Warning("CharacterController: a shot without muzzle, fighter or projectile template was dropped");
        return;
    }
    GameObject& bullet =
        world().Instantiate(bulletPrefap, muzzle->transform().position(), muzzle->transform().rotation());
    if (Damage* d = bullet.GetComponent<Damage>()) {
        d->SetShooter(*c);
        CharacterStat* stat = c->characterStat.get();
        d->damage = stat != nullptr ? stat->damage : 0.0f;
    } else {
        log::Warning("CharacterController: the projectile template has no Damage");
    }
}

bool CharacterController::IsDown() const {
    const Character* c = character.get();
    return c != nullptr && c->death;
}

void CharacterController::Shoot() {
    // A shot clip cut off by going down may still pass its firing frame.
    if (IsDown()) {
        return;
    }
    TargetCheck();
    if (shootPoints.empty()) {
        log::Warning("CharacterController: a fighter without muzzles cannot shoot");
        return;
    }
    int n = static_cast<int>(shootPoints.size());
    if (nextShootPoint < 0 || nextShootPoint >= n) {
        log::Warning("CharacterController: muzzle index " + FormatInt(nextShootPoint) + " out of range; using 0");
        nextShootPoint = 0;
    }
    Fire(static_cast<size_t>(nextShootPoint));
    // The turn wraps after the last muzzle, so three muzzles fire 0, 1, 2, 0. It moves on even
    // when Fire dropped the shot.
    nextShootPoint = nextShootPoint == n - 1 ? 0 : nextShootPoint + 1;
    PlayShotSound();
}

void CharacterController::Shoot2(int gunPoint) {
    if (IsDown()) {
        return;
    }
    TargetCheck();
    if (gunPoint < 0 || gunPoint >= static_cast<int>(shootPoints.size())) {
        log::Warning("CharacterController: gun index " + FormatInt(gunPoint) + " has no muzzle; shot dropped");
        return;
    }
    // `nextShootPoint` is left alone, since each gun names its own muzzle.
    Fire(static_cast<size_t>(gunPoint));
    PlayShotSound();
}

void CharacterController::ThrowFire() {
    if (IsDown()) {
        return;
    }
    TargetCheck();
    if (GameObject* f = flame.get()) {
        f->SetActive(true);
    }
    PlayShotSound();
    Invoke(&CharacterController::EndThrowFire, kFlameSeconds);
}

// Runs from the timer, or directly from HealthController::Death, which then cancels the timer.
// Ending the shot here keeps the shooting state as long as the flame.
void CharacterController::EndThrowFire() {
    if (GameObject* f = flame.get()) {
        f->SetActive(false);
    }
    EndShoot();
}

void CharacterController::EndShoot() {
    Character* c = character.get();
    if (FighterMotion* mv = c != nullptr ? c->characterMovement.Query<FighterMotion>() : nullptr) {
        mv->EndShooting(true);
    }
}

void BotGun::Shoot() {
    if (CharacterController* cc = characterController.get()) {
        cc->Shoot2(indexGun);
    }
}

void BotGun::EndShoot() {
    if (CharacterController* cc = characterController.get()) {
        cc->EndShoot();
    }
}

} // namespace cagebreak
