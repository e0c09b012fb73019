/*
 * Finds a clear place for a fighter's cage, closes it there and runs it until it opens. CheckCage
 * probes with a box trigger and pushes the body off obstacles window by window, then Close turns
 * on the CageController and calls its StartActive. From there one health value serves as both
 * timer and hit points: WaitFree drains it each tick, hits from the fighter's own team drain it
 * further, and at zero CageOff revives the fighter. The isFree flag makes sure each closing is
 * undone once.
 */
#include "combat/cage.h"

#include "combat/health_controller.h"
#include "combat/ui_bits.h"
#include "fighter/character.h"
#include "fighter/fighter_parts.h"
#include "fighter/match_events.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>

namespace cagebreak {

namespace {

bool IsCageObstacle(const GameObject& o) {
    return o.CompareTag("Cage") || o.layer() == kLayerObstacle;
}

} // namespace

// --- Placement ----------------------------------------------------------------------------

void CheckCage::Rearm() {
    // Place judges each window by whether OnTriggerEnter has fired. Turning the box off and on
    // lets an obstacle it still overlaps count as a new entry; otherwise a lasting overlap would
    // look like a clear spot.
    if (BoxCollider* box = boxCollider.get()) {
        box->SetEnabled(false);
        box->SetEnabled(true);
    }
    touch = false;
}

void CheckCage::StartActive() {
    Rearm();
    StartRoutine(Place());
}

void CheckCage::OnTriggerEnter(const TriggerEvent& e) {
    BoxCollider* box = boxCollider.get();
    // Only entries into the footprint box itself count, not those of another collider on the same
    // object.
    if (box == nullptr || e.self != static_cast<Collider*>(box) || !IsCageObstacle(e.otherObject())) {
        return;
    }
    touch = true;
    GameObject* body = character.get();
    // If several obstacles enter in one window, the last one reported decides the push.
    move = PushAway(box->worldCenter(), e.other->bounds());
    move.y = body != nullptr ? body->transform().position().y : 0.0f;
}

Vec3 CheckCage::PushAway(Vec3 from, const Aabb& obstacle) const {
    // Away from the nearest point of the obstacle, not from its centre: beside a long
    // wall the push is then straight off the wall, not along it.
    Vec3 nearest = obstacle.ClosestPoint(from);
    // For a wall spanning x 0 to 1 and a footprint centre at x 2 beside it, the nearest point has
    // the same z, so the push is straight along +X with distance 1.
    Vec3 away(from.x - nearest.x, 0, from.z - nearest.z);
    float distance = glm::length(away);
    Vec3 direction;
    if (distance > 1e-4f) {
        direction = away / distance;
    } else {
        // The footprint's centre is inside the bounds: out through the nearest side.
        float toMinX = from.x - obstacle.min.x;
        float toMaxX = obstacle.max.x - from.x;
        float toMinZ = from.z - obstacle.min.z;
        float toMaxZ = obstacle.max.z - from.z;
        // Inside bounds of x 0 to 4 and z 0 to 10, a centre at (1, 5) is 1 from the low x side and
        // at least 3 from the others, so it leaves to the left. On a tie the x sides win.
        float least = std::min({toMinX, toMaxX, toMinZ, toMaxZ});
        direction = least == toMinX   ? vec::Left
                    : least == toMaxX ? vec::Right
                    : least == toMinZ ? vec::Back
                                      : vec::Forward;
    }
    // A footprint deep in an obstacle is pushed as hard as one at its edge, so it clears
    // in a few windows.
    float half = 0.5f;
    if (const BoxCollider* box = boxCollider.get()) {
        half = 0.5f * std::max(box->size().x, box->size().z);
    }
    return direction * std::max(distance, half);
}

Routine CheckCage::Place() {
    // Each round arms the box, waits one window and stops as soon as nothing was touched. The time
    // limit is tested only after a touch, so a clear spot is accepted even when the limit has
    // passed.
    double start = world().time().time;
    for (;;) {
        Rearm();
        co_await WaitSeconds{kWindow};
        if (!touch) {
            break;
        }
        GameObject* body = character.get();
        // With the fighter gone there is nothing to cage, so the routine ends without calling
        // Close.
        if (body == nullptr) {
            co_return;
        }
        if (world().time().time - start >= static_cast<double>(maxPushSeconds)) {
            Vec3 spot = NearestFreeSpot(body->transform().position());
            log::Info("CheckCage: no clear spot after pushing; caged at the nearest free point");
            body->transform().SetPosition(spot);
            break;
        }
        Vec3 delta = move * (speed * static_cast<float>(kWindow));
        if (Rigidbody* rb = body->GetComponent<Rigidbody>(); rb != nullptr && rb->isActiveAndEnabled()) {
            rb->Move(delta);
        } else {
            body->transform().Translate(delta);
        }
    }
    Close();
}

void CheckCage::Close() {
    if (BoxCollider* box = boxCollider.get()) {
        // The footprint has done its work; left on, it would go on reacting to obstacles.
        box->SetEnabled(false);
    }
    CageController* cage = cageController.get();
    if (GameObject* body = character.get()) {
        body->transform().SetRotation(IdentityQuat());
        // A bot's brain goes where its body was placed, or the body would jump back to the
        // agent at revival.
        HealthController* hc = cage != nullptr ? cage->healthController.get() : nullptr;
        if (FighterBrain* ai = hc != nullptr ? hc->aIController.Query<FighterBrain>() : nullptr) {
            ai->PlaceAt(body->transform().position());
        }
    }
    if (cage == nullptr) {
        log::Warning("CheckCage: no cage to close");
        return;
    }
    // The cage object is activated before StartActive, which starts the cage's timer routine on
    // it. StartActive may also switch off the placement object, so Close is the last thing Place
    // does.
    cage->gameObject().SetActive(true);
    cage->StartActive();
}

bool CheckCage::IsSpotFree(Vec3 point) const {
    PhysicsWorld* physics = world().GetSystem<PhysicsWorld>();
    BoxCollider* box = boxCollider.get();
    // Without physics or a box nothing can be tested, and the spot counts as free.
    if (physics == nullptr || box == nullptr) {
        return true;
    }
    Vec3 half = box->size() * 0.5f;
    // The radius reaches the footprint's corners, so the answer holds for any rotation: a 2 by 2
    // box has halves of 1 and gives about 1.41.
    float radius = std::sqrt(half.x * half.x + half.z * half.z);
    Vec3 centre = point + Vec3(0, std::max(half.y, 0.5f), 0);
    for (Collider* c : physics->OverlapSphere(centre, radius, kAllLayers, TriggerQuery::Collide)) {
        const GameObject& o = c->gameObject();
        if (!IsCageObstacle(o)) {
            continue;
        }
        // The fighter's own cage and body do not count.
        if (const GameObject* body = character.get(); body != nullptr && (&o == body || o.IsChildOf(*body))) {
            continue;
        }
        return false;
    }
    return true;
}

Vec3 CheckCage::NearestFreeSpot(Vec3 from) const {
    NavSystem* nav = world().GetSystem<NavSystem>();
    auto onMesh = [&](Vec3 p) -> std::optional<Vec3> {
        // Without a navigation system the candidate is taken as it is; otherwise it must have mesh
        // within 1 unit and is moved onto it.
        if (nav == nullptr) {
            return p;
        }
        return nav->SamplePosition(p, 1.0f);
    };
    constexpr float kStep = 1.0f;
    constexpr int kDirections = 12;
    // Rings grow by 1 unit with 12 directions 30 degrees apart, so the first free point comes from
    // the smallest ring that has one. At r = 2 and i = 3 the candidate lies 2 units along +X. If
    // no ring has a free point, the start itself is returned at ground height.
    for (float r = kStep; r <= searchRadius; r += kStep) {
        for (int i = 0; i < kDirections; ++i) {
            float a = static_cast<float>(i) * (360.0f / kDirections);
            Vec3 candidate = from + AngleAxis(a, vec::Up) * Vec3(0, 0, r);
            candidate.y = 0;
            std::optional<Vec3> p = onMesh(candidate);
            if (p && IsSpotFree(Vec3(p->x, 0, p->z))) {
                return Vec3(p->x, 0, p->z);
            }
        }
    }
    return Vec3(from.x, 0, from.z);
}

// --- The cage -----------------------------------------------------------------------------

bool CageController::IsPlayers() const {
    // The player's cage is recognised by its fighter having a PlayerHud; any missing link in the
    // chain means it is not the player's.
    const HealthController* hc = healthController.get();
    const Character* c = hc != nullptr ? hc->character.get() : nullptr;
    return c != nullptr && c->gUIController.Query<PlayerHud>() != nullptr;
}

void CageController::ShowTimer(bool shown) {
    if (!IsPlayers()) {
        return;
    }
    if (PlayerHud* hud = healthController->character->gUIController.Query<PlayerHud>()) {
        hud->ShowCageTimer(shown);
    }
}

void CageController::UseFillSprite(bool mine) {
    ui_bits::SetSprite(healthFill, mine ? mineFillHealth : teammateFillHealth);
}

void CageController::StartActive() {
    isFree = false;
    // A pause before this cage closed is no part of its time.
    paused = false;
    HealthController* hc = healthController.get();
    Character* c = hc != nullptr ? hc->character.get() : nullptr;
    if (c != nullptr) {
        Vec3 p = c->transform().position();
        c->transform().SetPosition(Vec3(p.x, 0, p.z));
        if (FighterMotion* mv = c->characterMovement.Query<FighterMotion>()) {
            // The body is held still while caged, through its motion component if it has one and
            // otherwise by locking the rigidbody. CageOff sets the motion component back to
            // Moving.
            mv->SetRigidMode(RigidMode::Frozen);
        } else if (Rigidbody* rb = c->GetComponent<Rigidbody>()) {
            rb->SetConstraints(kFreezeAll);
        }
    }
    if (CheckCage* check = hc != nullptr ? hc->checkCage.get() : nullptr) {
        check->gameObject().SetActive(false);
    }
    // WaitFree divides by both values, so neither may be zero. Only the bad one is replaced.
    if (maxHealth <= 0 || timeCage <= 0) {
        log::Warning("CageController: a cage needs positive health and time; using 1000 and 15 s");
        maxHealth = maxHealth > 0 ? maxHealth : 1000;
        timeCage = timeCage > 0 ? timeCage : 15;
    }
    currentHealth = static_cast<float>(maxHealth);
    ui_bits::SetFill(healthFill, 1);
    if (CapsuleCollider* body = capsuleColliderChar.get()) {
        // The two capsules swap roles: the body becomes a trigger and the cage turns solid.
        // CageOff swaps them back.
        body->SetTrigger(true);
    }
    if (CapsuleCollider* cage = cageCapsule.get()) {
        cage->SetTrigger(false);
    }
    if (hc != nullptr) {
        hc->IntoCage();
    }
    StartRoutine(WaitFree());
    ShowTimer(true);
}

Routine CageController::WaitFree() {
    for (;;) {
        co_await WaitSeconds{kTick};
        float max = static_cast<float>(maxHealth);
        if (paused) {
            // The match time that passed since the pause replaces one normal tick. With 1000
            // health and 15 s, a gap of 3 s costs 200 health.
            currentHealth -= (MatchEvents::Of(world()).MatchClock() - t1) * max / timeCage;
            paused = false;
        } else {
            currentHealth -= max * static_cast<float>(kTick) / timeCage;
        }
        ui_bits::SetFill(healthFill, currentHealth / max);
        // The time left follows from health: 500 of 1000 with 15 s gives 7.5, shown as 7. A hit
        // therefore shortens the countdown too.
        timeRemaining = TruncToInt(timeCage * currentHealth / max);
        if (IsPlayers()) {
            if (PlayerHud* hud = healthController->character->gUIController.Query<PlayerHud>()) {
                hud->SetCageSeconds(timeRemaining);
            }
        }
        // A hit may have opened the cage during the wait; the routine then ends, as CageOff has
        // already run.
        if (isFree) {
            co_return;
        }
        if (currentHealth <= 0) {
            CageOff();
            co_return;
        }
    }
}

void CageController::OnTriggerEnter(const TriggerEvent& e) {
    if (e.OtherHasTag("Bullet")) {
        if (const Damage* d = e.otherObject().GetComponent<Damage>()) {
            Hit(*d);
        }
    }
}

void CageController::OnTriggerStay(const TriggerEvent& e) {
    // Fire counts on every stay event, so it keeps draining the cage while it touches, whereas a
    // bullet counts once on entry.
    if (e.OtherHasTag("ThrowFire")) {
        if (const Damage* d = e.otherObject().GetComponent<Damage>()) {
            Hit(*d);
        }
    }
}

void CageController::Hit(const Damage& d) {
    HealthController* hc = healthController.get();
    Character* c = hc != nullptr ? hc->character.get() : nullptr;
    // Only damage with a known shooter from the caged fighter's own team counts, so opponents
    // cannot open the cage.
    if (isFree || c == nullptr || !d.shooter || d.team() != c->info->team) {
        return;
    }
    currentHealth -= d.damage;
    ui_bits::SetFill(healthFill, currentHealth / static_cast<float>(maxHealth));
    if (currentHealth <= 0) {
        CageOff();
    }
}

void CageController::OnApplicationPause(bool pausedNow) {
    if (pausedNow) {
        paused = true;
        // Only the start of the pause is recorded here. The next tick of WaitFree charges the
        // elapsed time and clears the flag.
        t1 = MatchEvents::Of(world()).MatchClock();
    }
}

void CageController::CageOff() {
    if (isFree) {
        return;
    }
    // Set before anything else, so a second call returns at once and a running WaitFree stops at
    // its next tick.
    isFree = true;
    ShowTimer(false);
    if (CapsuleCollider* cage = cageCapsule.get()) {
        cage->SetTrigger(true);
    }
    if (CapsuleCollider* body = capsuleColliderChar.get()) {
        body->SetTrigger(false);
    }
    GameObject* burst = nullptr;
    if (effect.build) {
        burst = &world().Instantiate(effect, transform().position() + Vec3(0, 0.5f, 0), IdentityQuat());
    }
    HealthController* hc = healthController.get();
    if (hc != nullptr) {
        hc->Relive();
        if (Character* c = hc->character.get()) {
            if (FighterMotion* mv = c->characterMovement.Query<FighterMotion>()) {
                mv->SetRigidMode(RigidMode::Moving);
            }
        }
    }
    // The burst is a separate object, so it stays visible for its 3 seconds after the cage is
    // switched off.
    gameObject().SetActive(false);
    if (burst != nullptr) {
        world().Destroy(*burst, 3.0);
    }
}

} // namespace cagebreak
