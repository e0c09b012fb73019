/*
 * Moves projectiles and ends them on impact or when their time is up. BulletController settles its
 * spread once at creation, then adds that same offset to its forward direction every frame, so the
 * path stays straight. Its first accepted collision stops it, spawns the hit effect and starts the
 * routine that destroys it; Bullet simply destroys itself on contact.
 */
#include "combat/bullet_controller.h"

#include "platform/core/game_object.h"
#include "platform/physics/physics.h"

#include <cmath>

namespace cagebreak {

Quat FromToRotation(Vec3 from, Vec3 to) {
    Vec3 a = Normalize(from);
    Vec3 b = Normalize(to);
    // A zero vector has no direction to turn, so the result is no rotation.
    if (Magnitude(a) == 0 || Magnitude(b) == 0) {
        return IdentityQuat();
    }
    float d = glm::dot(a, b);
    if (d > 0.99999f) {
        return IdentityQuat();
    }
    if (d < -0.99999f) {
        // Half a turn about any axis across `a`.
        Vec3 axis = glm::cross(vec::Up, a);
        // When a is vertical its cross product with Up vanishes, so Right supplies the axis
        // instead.
        if (Magnitude(axis) < 1e-4f) {
            axis = glm::cross(vec::Right, a);
        }
        return AngleAxis(180, Normalize(axis));
    }
    Vec3 axis = Normalize(glm::cross(a, b));
    return AngleAxis(glm::degrees(std::acos(d)), axis);
}

void BulletController::Awake() {
    if (accuracy != 100) {
        Random& r = world().random();
        // An accuracy of 90 gives an amplitude of 0.1, so each of the two offsets lands between
        // -0.1 and 0.1. From here on the field holds that amplitude, no longer a percentage.
        float a = 1 - accuracy / 100;
        accuracy = a;
        float v = r.Range(-a, a);
        int c = r.InclusiveRange<0, 1>();
        offset = Vec3(0, c == 0 ? -v : v, 0);
        v = r.Range(-a, a);
        c = r.InclusiveRange<0, 1>();
        offset = Vec3(0, offset.y, c == 0 ? -v : v);
    }
    if (muzzlePrefab.build) {
        GameObject& flash = world().Instantiate(muzzlePrefab, transform().position(), transform().rotation());
        flash.transform().SetForward(transform().forward() + offset);
        world().Destroy(flash, timeVFX);
    }
    world().Destroy(gameObject(), timeLife);
}

void BulletController::Update() {
    if (speed > 0) {
        transform().SetPosition(transform().position() +
                                (transform().forward() + offset) * (speed * world().time().dt()));
    }
}

void BulletController::OnCollisionEnter(const CollisionEvent& e) {
    // The object can still get collision events before it is destroyed, so the flag keeps the hit
    // effect to one. Other bullets are ignored and do not stop it.
    if (collided || e.OtherHasTag("Bullet")) {
        return;
    }
    speed = 0;
    collided = true;
    if (Rigidbody* rb = GetComponent<Rigidbody>()) {
        rb->SetKinematic(true);
    }
    Vec3 p = transform().position();
    Vec3 n = -transform().forward();
    if (e.pointCount > 0) {
        // The first contact gives the place and facing of the effect; without contact points, the
        // bullet's own position and reversed heading stand in.
        p = e.points[0].point;
        n = e.points[0].normal;
    }
    if (hitPrefab.build) {
        GameObject& hit = world().Instantiate(hitPrefab, p, FromToRotation(vec::Forward, n));
        double life = timeVFX;
        if (e.OtherHasTag("Player")) {
            life = timeTouchTakeDamage;
            // Short sparks ride along with the fighter they struck.
            if (timeTouchTakeDamage < 1) {
                hit.SetParent(&e.otherObject(), true);
            }
        }
        world().Destroy(hit, life);
    }
    StartRoutine(DestroyParticle(0));
}

Routine BulletController::DestroyParticle(double waitTime) {
    co_await WaitSeconds{waitTime};
    world().Destroy(gameObject());
}

void Bullet::Awake() {
    world().Destroy(gameObject(), lifeTime);
}

void Bullet::OnCollisionEnter(const CollisionEvent& /*e*/) {
    world().Destroy(gameObject());
}

} // namespace cagebreak
