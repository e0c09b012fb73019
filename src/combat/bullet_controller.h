#pragma once
// Projectiles. BulletController flies straight at constant speed with a small spread,
// shows a muzzle flash and a hit effect, and is gone the frame after its first impact
// or when its lifetime ends. The hit itself is applied by what it enters (a hit relay or
// a cage) through its Damage. Bullet is a plain projectile without spread or effects.

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/world.h"

namespace cagebreak {

class BulletController : public Component {
public:
    float speed = 30;
    float timeLife = 5;
    // Percent, 100 = no spread; replaced by the spread amplitude at creation.
    float accuracy = 100;
    Template muzzlePrefab;
    Template hitPrefab;
    float timeVFX = 1;
    float timeTouchTakeDamage = 0.1f;
    Vec3 offset{0};
    bool collided = false;

    void Awake() override;
    void Update() override;
    void OnCollisionEnter(const CollisionEvent& e) override;

private:
    Routine DestroyParticle(double waitTime);
};

class Bullet : public Component {
public:
    float lifeTime = 3;

    void Awake() override;
    void OnCollisionEnter(const CollisionEvent& e) override;
};

// The rotation that turns `from` onto `to` (both non-zero).
Quat FromToRotation(Vec3 from, Vec3 to);

} // namespace cagebreak
