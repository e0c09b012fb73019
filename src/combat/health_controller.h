#pragma once
// A fighter's health: hits and their score, the bars, going down, the cage's start,
// revival with its invulnerable flashing, and the held health items. Robots carry
// BotHealth, which is destroyed for good and replaced. Hits arrive through a TakeDamage
// relay on a trigger volume of the body.

#include "fighter/fighter_part.h"
#include "platform/core/handle.h"
#include "platform/core/pool.h"
#include "platform/core/world.h"
#include "platform/render/material.h"

#include <functional>
#include <vector>

namespace cagebreak {

class Character;
class HealthController;
struct FighterRecord;

// One accepted hit, for what the screen shows of the fight (hit flashes, damage numbers,
// the kill feed). Heard after the hit's score, counters and any going down are settled.
struct HitNotice {
    HealthController* victim = nullptr;
    const FighterRecord* attacker = nullptr; // the shooter's record: valid after a robot is gone
    float damage = 0;
    bool downed = false; // this hit took the fighter down
};
using HitListener = std::function<void(const HitNotice&)>;
class AIController;
class CheckCage;
class Damage;
class GameObject;
class Image;

class HealthController : public FighterPart {
public:
    static constexpr int kReliveCycles = 21;
    static constexpr double kFlashSeconds = 0.2;

    int maxHealth = 1000;
    float currentHealth = 1000;
    Handle<Character> character;
    Handle<GameObject> upHealthEffect;
    Template DeathEffect;
    Handle<GameObject> HeadUI;
    Handle<Image> fillHealth;
    Handle<Image> effectDownHealth;
    Handle<Image> effectUpHealth;
    float effectSpeed = 0.005f;
    bool isTakeDamage = false;
    Handle<CheckCage> checkCage;
    Material reliveMaterial;
    Material defaulMaterial;
    int countReliveEF = 0;
    Handle<AIController> aIController;
    bool isSuper = false;
    pool::Vector<Handle<GameObject>> healthItems; // on the pooled lists: robots come and go

    // Maximum health from the fighter's current stats, health full, bars reset.
    void StartRun();
    void OnNamed(const std::string& /*name*/, const std::string& /*level*/) override { StartRun(); }
    // The cage's bar tells the player's own cage from a team-mate's.
    void OnTeamWithPlayer(bool isMine) override;
    // One hit; ignored while down, invulnerable or not yet started.
    void TakeDamage(const Damage& otherDamage);
    virtual void Death(const Damage& otherDamage);
    void Relive();
    // Standing up inside the closed cage.
    void IntoCage();

    void PickUpHealth(GameObject& item);
    // Uses the last picked-up item when the fighter is below full health.
    void UsingHealthItem();
    // The held items fall around the fighter.
    void DropHealth();

    bool IsDown() const;

    // Every accepted hit on a fighter of `world` is told to its listeners, in the order
    // they were added. Presentation only: a listener must not change the match. `owner`
    // keys the listener for removal; a world's listeners go with the world.
    static void AddHitListener(World& world, const void* owner, HitListener listener);
    static void RemoveHitListener(World& world, const void* owner);

protected:
    // Down: no target, no shot, no roll, no flame.
    void StopFighting();
    void SetItemText();
    GameObject* Spawn(const Template& t, Vec3 position, Quat rotation, double lifetime);

private:
    Routine EffectAction();
    Routine EffectUpHealth();
    Routine ReliveEffect();
    Routine WaitActiveCage();
    void SetSkinMaterial(const Material& m);
    void ShowSkin(bool shown);
    void ShowEquipments(bool shown);
    void TellHitListeners(const Damage& hit, bool downed);

    RoutineId reliveFlash_ = 0;
};

class BotHealth : public HealthController {
public:
    static constexpr double kWreckSeconds = 5.0;

    Template HealthItem;
    Template xac;

    void Death(const Damage& damage) override;
    void DestroyIt();
};

// The hit relay on a trigger volume of the body: projectiles on entry, flames every
// physics step; team-mates' fire is ignored.
class TakeDamage : public Component {
public:
    Handle<HealthController> healthController;

    void OnTriggerEnter(const TriggerEvent& e) override;
    void OnTriggerStay(const TriggerEvent& e) override;

private:
    void Hit(const TriggerEvent& e);
};

} // namespace cagebreak
