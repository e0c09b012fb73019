/*
 * Carries a fighter from hit to revival. The TakeDamage relay filters contacts by tag and team and
 * passes them to HealthController::TakeDamage, which lowers the health, scores the hit, calls the
 * virtual Death when nothing is left and then tells the world's hit listeners. A hero's Death
 * starts a routine that hands over to the cage placement, and Relive later restores half the
 * health under a spell of invulnerability; a robot's Death leaves a wreck and destroys the robot.
 * The `death` and `isSuper` flags decide whether a hit counts, so both must be kept in step with
 * these stages. The bars are animated by routines that run beside the real value in
 * `currentHealth`.
 */
#include "combat/health_controller.h"

#include "combat/cage.h"
#include "combat/character_controller.h"
#include "combat/items.h"
#include "combat/ui_bits.h"
#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "fighter/fighter_parts.h"
#include "fighter/match_events.h"
#include "fighter/score_amounts.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"

#include <algorithm>

namespace cagebreak {

namespace {

void AddScore(World& world, int team, float amount) {
    MatchEvents::Of(world).Score(team, amount);
}

using ui_bits::Fill;
using ui_bits::SetFill;

// Does nothing for a fighter whose motion or body animator is absent, so callers need no check of
// their own.
void SetTrigger(Character& c, const char* name) {
    if (FighterMotion* mv = c.characterMovement.Query<FighterMotion>()) {
        if (Animator* a = mv->bodyAnimator()) {
            a->SetTrigger(name);
        }
    }
}

} // namespace

// --- Health and hits ----------------------------------------------------------------------

void HealthController::StartRun() {
    if (Character* c = character.get()) {
        if (CharacterStat* stat = c->characterStat.get()) {
            // The maximum divides `currentHealth` for the bars, so zero or a negative value is
            // refused and the previous maximum stays.
            if (stat->maxHealth > 0) {
                maxHealth = stat->maxHealth;
            } else {
                log::Warning("HealthController: a maximum health of " + std::to_string(stat->maxHealth) +
                             " is not usable; kept " + std::to_string(maxHealth));
            }
        }
    }
    currentHealth = static_cast<float>(maxHealth);
    SetFill(fillHealth, 1);
    SetFill(effectDownHealth, Fill(fillHealth));
    SetFill(effectUpHealth, 0);
}

void HealthController::OnTeamWithPlayer(bool isMine) {
    if (CheckCage* check = checkCage.get()) {
        if (CageController* cage = check->cageController.get()) {
            cage->UseFillSprite(isMine);
        }
    }
}

bool HealthController::IsDown() const {
    const Character* c = character.get();
    return c != nullptr && c->death;
}

void HealthController::TakeDamage(const Damage& otherDamage) {
    // Death sets the flag tested here, so further hits on a fallen fighter neither score nor bring
    // it down a second time.
    if (!started() || IsDown() || isSuper) {
        return;
    }
    // Stops a refill running in EffectUpHealth, which then sets the bar to the real health instead
    // of climbing on.
    isTakeDamage = true;
    currentHealth -= otherDamage.damage;
    AddScore(world(), otherDamage.team(), kScoreHit);
    if (otherDamage.shooter) {
        // The whole hit is credited, even beyond what was left: 50 damage against 30 health adds
        // 50.
        otherDamage.shooter->damageGive += otherDamage.damage;
    }
    SetFill(fillHealth, currentHealth / static_cast<float>(maxHealth));
    StartRoutine(EffectAction());
    bool downed = currentHealth <= 0;
    if (downed) {
        currentHealth = 0;
        Death(otherDamage);
    }
    // Comes after Death, so this object must still exist when Death returns; BotHealth delays its
    // destruction for that.
    TellHitListeners(otherDamage, downed);
}

Routine HealthController::EffectAction() {
    // The trailing bar shrinks by `effectSpeed` each physics step until it meets the health bar.
    // At 0.005, a hit of 100 out of 1000 leaves a gap of 0.1, closed in about 20 steps.
    while (ui_bits::Exists(effectDownHealth) && ui_bits::Exists(fillHealth) &&
           Fill(effectDownHealth) > Fill(fillHealth)) {
        SetFill(effectDownHealth, Fill(effectDownHealth) - effectSpeed);
        co_await NextFixedStep{};
    }
    // The last step can overshoot, so the two bars are made equal at the end.
    SetFill(effectDownHealth, Fill(fillHealth));
}

Routine HealthController::EffectUpHealth() {
    if (GameObject* fx = upHealthEffect.get()) {
        fx->SetActive(true);
    }
    // Shows the level to be reached at once; the health bar then climbs to it at twice
    // `effectSpeed`, about 50 steps from empty to half at 0.005. `currentHealth` must already hold
    // the new value when this routine runs.
    SetFill(effectUpHealth, currentHealth / static_cast<float>(maxHealth));
    // Clears the mark of an earlier hit, which would otherwise end the climb before its first
    // step.
    isTakeDamage = false;
    while (ui_bits::Exists(fillHealth) && Fill(fillHealth) < Fill(effectUpHealth) && !isTakeDamage) {
        SetFill(fillHealth, Fill(fillHealth) + 2 * effectSpeed);
        co_await NextFixedStep{};
    }
    // Reads the health again, because a hit may have cut the climb short or the last step may have
    // gone past the level.
    SetFill(fillHealth, currentHealth / static_cast<float>(maxHealth));
    SetFill(effectDownHealth, Fill(fillHealth));
    SetFill(effectUpHealth, 0);
    if (GameObject* fx = upHealthEffect.get()) {
        fx->SetActive(false);
    }
    isTakeDamage = false;
}

GameObject* HealthController::Spawn(const Template& t, Vec3 position, Quat rotation, double lifetime) {
    if (!t.build) {
        return nullptr;
    }
    GameObject& o = world().Instantiate(t, position, rotation);
    // A lifetime of 0 means the object is not scheduled for destruction. The result is null when
    // the template has nothing to build.
    if (lifetime > 0) {
        world().Destroy(o, lifetime);
    }
    return &o;
}

// --- Going down ---------------------------------------------------------------------------

void HealthController::StopFighting() {
    Character* c = character.get();
    if (c == nullptr) {
        return;
    }
    // Relive undoes both changes made here: it shows the plate again, and ResetCollider switches
    // the sphere back on.
    if (GameObject* plate = HeadUI.get()) {
        plate->SetActive(false);
    }
    if (CharacterController* cc = c->characterController.get()) {
        if (SphereCollider* s = cc->sphereCollider.get()) {
            s->SetEnabled(false);
        }
    }
}

void HealthController::Death(const Damage& otherDamage) {
    Character* c = character.get();
    if (c == nullptr) {
        return;
    }
    // Set before anything else so that the controller already counts as down: it fires no more
    // shots and does not restart its targeting sphere while the rest is wound up.
    c->death = true;
    c->info->deathCount += 1;
    StopFighting();
    CharacterController* cc = c->characterController.get();
    if (cc != nullptr) {
        cc->EndShoot();
        if (cc->isThrowFire) {
            cc->EndThrowFire();
            // The flame's own timer must not cut a flame of the next life short.
            cc->CancelInvoke(&CharacterController::EndThrowFire);
        }
    }
    if (FighterMotion* mv = c->characterMovement.Query<FighterMotion>()) {
        mv->EndRoll();
        mv->CancelShot();
    }
    DropHealth();
    // One fall is scored for both sides: `kScoreDown` for the shooter's team and `kScoreDowned`
    // for the victim's own.
    AddScore(world(), otherDamage.team(), kScoreDown);
    AddScore(world(), c->info->team, kScoreDowned);
    if (otherDamage.shooter) {
        otherDamage.shooter->kill += 1;
    }
    SetTrigger(*c, "Death");
    // The rest of the fall happens later in this routine; Death itself returns at once, with the
    // body still visible.
    StartRoutine(WaitActiveCage());
    if (FighterBrain* ai = aIController.Query<FighterBrain>()) {
        ai->Death();
    }
}

Routine HealthController::WaitActiveCage() {
    co_await WaitSeconds{2.0};
    Spawn(DeathEffect, transform().position(), IdentityQuat(), 4.0);
    // The body comes back with IntoCage, the equipment not before Relive.
    ShowSkin(false);
    ShowEquipments(false);
    CheckCage* cc = checkCage.get();
    if (cc == nullptr) {
        log::Warning("HealthController: a downed hero without a cage placement is revived where it fell");
        // The fighter may have been revived during the two-second wait, and a second Relive would
        // count another revival and reset its health.
        if (IsDown()) {
            Relive();
        }
        co_return;
    }
    cc->gameObject().SetActive(true);
    cc->StartActive();
}

void HealthController::IntoCage() {
    if (Character* c = character.get()) {
        SetTrigger(*c, "StandUp");
    }
    ShowSkin(true);
}

void HealthController::ShowSkin(bool shown) {
    if (Character* c = character.get()) {
        for (auto& h : c->skinMeshs) {
            if (MeshRenderer* r = h.get()) {
                r->SetEnabled(shown);
            }
        }
    }
}

void HealthController::ShowEquipments(bool shown) {
    if (Character* c = character.get()) {
        for (auto& h : c->equipments) {
            if (GameObject* o = h.get()) {
                o->SetActive(shown);
            }
        }
    }
}

// --- Revival ------------------------------------------------------------------------------

void HealthController::Relive() {
    // Takes the fighter from down back to fighting. The caller must make sure it is down, because
    // nothing here checks that.
    Character* c = character.get();
    if (c == nullptr) {
        return;
    }
    c->info->revivals++;
    // From here `isSuper` keeps hits out in place of `death`, until ReliveEffect clears it.
    isSuper = true;
    c->death = false;
    if (FighterMotion* mv = c->characterMovement.Query<FighterMotion>()) {
        mv->CancelShot();
    }
    SetTrigger(*c, "Relive");
    if (GameObject* plate = HeadUI.get()) {
        plate->SetActive(true);
    }
    ShowEquipments(true);
    if (CharacterController* cc = c->characterController.get()) {
        // Besides clearing the target, this switches on the sphere that StopFighting disabled;
        // without it the fighter would find no targets in its new life.
        cc->ResetCollider();
    }
    if (c->called) {
        MatchEvents::Of(world()).RescueEnded(c->info->team);
    }
    // Integer division, so a maximum of 1001 gives 500. It must come before EffectUpHealth, which
    // takes its level from this value.
    currentHealth = static_cast<float>(maxHealth / 2);
    StartRoutine(EffectUpHealth());
    MeshRenderer* first = c->skinMeshs.empty() ? nullptr : c->skinMeshs.front().get();
    if (first != nullptr) {
        // One material is remembered for the whole body, and ReliveEffect puts it on each mesh, so
        // the meshes are expected to share it.
        defaulMaterial = first->material;
    } else {
        log::Warning("HealthController: a fighter without body meshes is revived without flashing");
    }
    countReliveEF = 0;
    // One flashing at a time: a second one would share the count and end the spell early.
    StopRoutine(reliveFlash_);
    reliveFlash_ = StartRoutine(ReliveEffect());
    if (FighterBrain* ai = aIController.Query<FighterBrain>()) {
        ai->Relive();
    }
}

void HealthController::SetSkinMaterial(const Material& m) {
    if (Character* c = character.get()) {
        for (auto& h : c->skinMeshs) {
            if (MeshRenderer* r = h.get()) {
                r->material = m;
            }
        }
    }
}

// Each cycle shows the two materials for 0.2 seconds each, so 21 cycles give about 8.4 seconds of
// invulnerability. The count is tested after the normal material is back, so the spell ends with
// the usual look.
Routine HealthController::ReliveEffect() {
    for (;;) {
        countReliveEF += 1;
        SetSkinMaterial(reliveMaterial);
        co_await WaitSeconds{kFlashSeconds};
        SetSkinMaterial(defaulMaterial);
        co_await WaitSeconds{kFlashSeconds};
        if (countReliveEF >= kReliveCycles) {
            isSuper = false;
            co_return;
        }
    }
}

// --- Health items -------------------------------------------------------------------------

void HealthController::SetItemText() {
    // Must follow each change to `healthItems`, as the display is not updated otherwise. Fighters
    // without a PlayerHud are skipped.
    Character* c = character.get();
    if (PlayerHud* hud = c != nullptr ? c->gUIController.Query<PlayerHud>() : nullptr) {
        hud->SetHealthItems(healthItems.size());
    }
}

void HealthController::PickUpHealth(GameObject& item) {
    // Only a handle is kept; DropHealth later puts this same object back into play.
    healthItems.emplace_back(&item);
    SetItemText();
}

void HealthController::UsingHealthItem() {
    // Returns before an item is spent, so nothing is lost at full health.
    if (healthItems.empty() || currentHealth >= static_cast<float>(maxHealth)) {
        return;
    }
    // An item restores half the maximum without passing it. With 1000, a health of 300 becomes 800
    // and 499 becomes 999, while 600 is simply set to 1000.
    int half = maxHealth / 2;
    if (currentHealth < static_cast<float>(half)) {
        currentHealth += static_cast<float>(half);
    } else {
        currentHealth = static_cast<float>(maxHealth);
    }
    StartRoutine(EffectUpHealth());
    healthItems.pop_back();
    SetItemText();
    if (Character* c = character.get()) {
        c->info->itemsUsed++;
    }
}

void HealthController::DropHealth() {
    Vec3 at = transform().position();
    Random& r = world().random();
    for (auto& h : healthItems) {
        // An item destroyed while it was held is passed over, and its handle goes with the rest
        // when the list is cleared.
        GameObject* item = h.get();
        if (item == nullptr) {
            continue;
        }
        // The draws stand in statements of their own, which fixes their order; as arguments of one
        // call they could be evaluated in any order.
        float dx = r.Range(-2.0f, 2.0f);
        float dz = r.Range(-2.0f, 2.0f);
        Vec3 p = item->transform().position();
        // Each item lands within 2 units of the fighter on both horizontal axes but keeps its own
        // height.
        item->transform().SetPosition(Vec3(at.x + dx, p.y, at.z + dz));
        int yaw = r.InclusiveRange<0, 359>();
        item->transform().SetRotation(EulerToQuat(Vec3(0, static_cast<float>(yaw), 0)));
        item->SetActive(true);
        if (ItemPickUp* ip = item->GetComponent<ItemPickUp>()) {
            ip->Defaul();
        }
    }
    // Emptied before the display is updated, so that it shows none held.
    healthItems.clear();
    SetItemText();
}

// --- Robots -------------------------------------------------------------------------------

void BotHealth::Death(const Damage& damage) {
    // Replaces the hero's version entirely: a robot gets no cage and no revival, and neither its
    // `deathCount` nor the shooter's `kill` is raised.
    Character* c = character.get();
    if (c == nullptr) {
        return;
    }
    c->death = true;
    StopFighting();
    if (FighterMotion* mv = c->characterMovement.Query<FighterMotion>()) {
        mv->EndShooting(false);
    }
    // What it held stays in play where it fell; the robot itself is gone for good.
    DropHealth();
    Vec3 at = transform().position();
    Quat rot = transform().rotation();
    Spawn(DeathEffect, at, IdentityQuat(), kWreckSeconds);
    AddScore(world(), damage.team(), kScoreRobot);
    MatchEvents::Of(world()).RobotDown(at);
    Spawn(xac, at, rot, kWreckSeconds);
    // Draws 0 or 1, so a health item appears about half the time, just ahead of the wreck. Its
    // lifetime of 0 leaves it there after the wreck is gone.
    if (world().random().InclusiveRange<0, 1>() == 0) {
        Spawn(HealthItem, at + transform().forward(), rot, 0);
    }
    // Delayed because TakeDamage goes on using this object to tell the listeners. Meanwhile the
    // `death` flag keeps further hits out.
    Invoke(&BotHealth::DestroyIt, 0.1);
}

void BotHealth::DestroyIt() {
    // The plate and the AI object are destroyed by name along with the robot, which goes last
    // because its handles lead to them.
    if (GameObject* plate = HeadUI.get()) {
        world().Destroy(*plate);
    }
    if (Component* ai = aIController.Query<Component>()) {
        world().Destroy(ai->gameObject());
    }
    world().Destroy(gameObject());
}

// --- What the screen hears of hits -------------------------------------------------------

namespace {

// A world's hit listeners live in the world (a system that steps nothing), so they go
// with it and no two worlds ever share them.
class HitListeners : public System {
public:
    struct Entry {
        // Serves only as a key to compare; it is not dereferenced, so it may be the address of
        // anything.
        const void* owner;
        HitListener listener;
    };
    std::vector<Entry> entries;
};

// Null until the first listener is added to this world.
HitListeners* ListenersOf(const World& world) {
    return world.GetSystem<HitListeners>();
}

} // namespace

void HealthController::AddHitListener(World& world, const void* owner, HitListener listener) {
    HitListeners* l = ListenersOf(world);
    if (l == nullptr) {
        l = &world.AddSystem<HitListeners>();
    }
    // Each owner has one listener: adding again replaces the old one and moves the owner to the
    // end of the order.
    std::erase_if(l->entries, [owner](const HitListeners::Entry& e) { return e.owner == owner; });
    l->entries.push_back({owner, std::move(listener)});
}

void HealthController::RemoveHitListener(World& world, const void* owner) {
    if (HitListeners* l = ListenersOf(world)) {
        std::erase_if(l->entries, [owner](const HitListeners::Entry& e) { return e.owner == owner; });
    }
}

void HealthController::TellHitListeners(const Damage& hit, bool downed) {
    HitListeners* l = ListenersOf(world());
    if (l == nullptr || l->entries.empty()) {
        return;
    }
    // `damage` is the full strength of the hit, which may exceed the health that was left.
    HitNotice notice{this, hit.shooter.get(), hit.damage, downed};
    // A copy: a listener may add or remove listeners; one removed meanwhile is not called.
    std::vector<HitListeners::Entry> now = l->entries;
    for (const HitListeners::Entry& e : now) {
        // Checked against the current list just before each call. With A, B and C listening, if A
        // removes B, only C is called next; a listener A adds is first told of the following hit.
        bool live = std::ranges::any_of(l->entries, [&e](const HitListeners::Entry& x) { return x.owner == e.owner; });
        if (live) {
            e.listener(notice);
        }
    }
}

// --- Hit relay ----------------------------------------------------------------------------

void TakeDamage::OnTriggerEnter(const TriggerEvent& e) {
    if (e.OtherHasTag("Bullet")) {
        Hit(e);
    }
}

void TakeDamage::OnTriggerStay(const TriggerEvent& e) {
    if (e.OtherHasTag("ThrowFire")) {
        Hit(e);
    }
}

void TakeDamage::Hit(const TriggerEvent& e) {
    HealthController* hc = healthController.get();
    Character* victim = hc != nullptr ? hc->character.get() : nullptr;
    // The Damage must sit on the touching object itself, and its shooter must be set, since the
    // team comparison and the credit depend on it.
    const Damage* d = e.otherObject().GetComponent<Damage>();
    if (victim == nullptr || d == nullptr || !d->shooter) {
        return;
    }
    // Each physics step in a flame passes here as a hit of its own, with its own score and notice
    // to the listeners. A shooter with 150 damage takes 10 health per step.
    if (d->team() != victim->info->team) {
        hc->TakeDamage(*d);
    }
}

} // namespace cagebreak
