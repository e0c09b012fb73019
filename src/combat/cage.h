#pragma once
// The capture cage. A downed hero's CheckCage (an inactive child) finds a spot clear of
// other cages and obstacles; its CageController (an inactive child) then closes, drains
// over `timeCage` seconds or faster under team-mates' fire, and opens to revive.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

namespace cagebreak {

// The cage's footprint has a layer of its own: the cage must meet it, and a cage that
// met the sensor layer would also meet every targeting sphere around it.
inline constexpr int kLayerFootprint = 3;

class BoxCollider;
struct Aabb;
class CapsuleCollider;
class CageController;
class HealthController;
class Image;
class Damage;

class CheckCage : public Component {
public:
    static constexpr double kWindow = 0.03;

    bool touch = false;
    Handle<CageController> cageController;
    Handle<BoxCollider> boxCollider;
    Handle<GameObject> character; // the fighter's body
    Vec3 move{0};
    float speed = 8;
    // Pushing stops after this long: the cage goes to the nearest free spot instead, so a
    // fighter boxed in by cages and walls is still caged (and revived).
    float maxPushSeconds = 2;
    // How far the fallback looks for a free spot.
    float searchRadius = 12;

    void StartActive();
    void OnTriggerEnter(const TriggerEvent& e) override;

    // The push for a footprint centred at `from` that overlaps `obstacle`: horizontal, off
    // the obstacle's nearest point (off its nearest side when `from` is inside it), at
    // least the footprint's half size long.
    Vec3 PushAway(Vec3 from, const Aabb& obstacle) const;
    // Whether a cage footprint centred at `point` overlaps another cage or an obstacle.
    bool IsSpotFree(Vec3 point) const;
    // The nearest spot (on the navigation mesh when there is one) whose footprint is free;
    // `from` itself when none is found.
    Vec3 NearestFreeSpot(Vec3 from) const;

private:
    Routine Place();
    void Rearm();
    void Close();
};

class CageController : public Component {
public:
    static constexpr double kTick = 0.1;

    int maxHealth = 1000;
    float currentHealth = 1000;
    Handle<Image> healthFill;
    Sprite teammateFillHealth = Sprite::Rounded(5);
    Sprite mineFillHealth = Sprite::Rounded(5);
    Handle<HealthController> healthController;
    Template effect;
    Handle<CapsuleCollider> capsuleColliderChar;
    Handle<CapsuleCollider> cageCapsule;
    float timeCage = 15;
    int timeRemaining = 0;
    bool isFree = false;
    float t1 = 0;
    bool paused = false;

    void StartActive();
    void CageOff();
    // The bar's look on a cage of the player's team.
    void UseFillSprite(bool mine);

    // Team-mates' projectiles (enter) and flames (each physics step) drain the cage.
    void OnTriggerEnter(const TriggerEvent& e) override;
    void OnTriggerStay(const TriggerEvent& e) override;
    void OnApplicationPause(bool pausedNow) override;
    // One shot or flame step: only the caged fighter's team-mates drain the cage.
    void Hit(const Damage& d);

private:
    Routine WaitFree();
    void ShowTimer(bool shown);
    bool IsPlayers() const;
};

} // namespace cagebreak
