// Collider and rigid body components: settings, and registration with the physics world.

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <limits>

namespace cagebreak {

namespace {

// Null when the world has no PhysicsWorld. The warning flag is static, so one message is logged
// per process, whichever component or world comes first. Callers store the null and then act as
// plain data holders.
PhysicsWorld* FindPhysics(Component& c) {
    PhysicsWorld* p = c.world().GetSystem<PhysicsWorld>();
    if (p == nullptr) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            log::Warning("physics component on '" + c.gameObject().name() +
                         "' enabled in a world without physics (call InstallPhysics first)");
        }
    }
    return p;
}

} // namespace

// --- Events ----------------------------------------------------------------------------------

GameObject& TriggerEvent::otherObject() const {
    // `other` is read without a null check: Impl::Deliver fills in both pointers before a callback
    // sees the event.
    return other->gameObject();
}
const std::string& TriggerEvent::otherTag() const {
    return other->gameObject().tag();
}
int TriggerEvent::otherLayer() const {
    return other->gameObject().layer();
}
bool TriggerEvent::OtherHasTag(std::string_view tag) const {
    return other->gameObject().CompareTag(tag);
}
Rigidbody* TriggerEvent::otherBody() const {
    return other->attachedRigidbody();
}

GameObject& CollisionEvent::otherObject() const {
    return other->gameObject();
}
const std::string& CollisionEvent::otherTag() const {
    return other->gameObject().tag();
}
int CollisionEvent::otherLayer() const {
    return other->gameObject().layer();
}
bool CollisionEvent::OtherHasTag(std::string_view tag) const {
    return other->gameObject().CompareTag(tag);
}
Rigidbody* CollisionEvent::otherBody() const {
    return other->attachedRigidbody();
}

GameObject& RaycastHit::object() const {
    return collider->gameObject();
}

// --- Colliders -----------------------------------------------------------------------------------

void Collider::OnEnable() {
    physics_ = FindPhysics(*this);
    if (physics_ != nullptr) {
        // Registering only makes a record. The Bullet object is built at the next Flush, which a
        // step, a query or a Move runs.
        physics_->Register(*this);
    }
}

void Collider::OnDisable() {
    // A collider that is merely disabled still has an active object, so its epoch stays and
    // Dispatch delivers what was queued. A changed epoch makes Dispatch skip the event, even if
    // the object is active again by then.
    if (!gameObject().activeInHierarchy()) {
        // Deactivated or destroyed: callbacks queued from before are dropped.
        ++activationEpoch_;
    }
    if (physics_ != nullptr) {
        physics_->Unregister(*this);
    }
    physics_ = nullptr;
}

void Collider::SetTrigger(bool trigger) {
    if (trigger_ == trigger) {
        return;
    }
    // Stored before ShapeChanged, because ColliderChanged tells a role switch by comparing this
    // flag with the record's old one.
    trigger_ = trigger;
    // The world compares with its record to see which role the collider leaves.
    ShapeChanged();
}

void Collider::SetCenter(Vec3 center) {
    center_ = center;
    // There is no check for an equal value: each call on a registered collider causes a rebuild,
    // and one of its body too when it has one.
    ShapeChanged();
}

void Collider::ShapeChanged() {
    // Counted even while unregistered: a collider switched off and on between steps gets its old
    // Bullet object back, and Revive rebuilds it only if this number has moved on.
    ++shapeRevision_;
    if (physics_ != nullptr) {
        physics_->ColliderChanged(*this);
    }
}

Rigidbody* Collider::attachedRigidbody() const {
    for (const GameObject* o = &gameObject(); o != nullptr; o = o->parent()) {
        // A disabled Rigidbody is passed over, so the collider may belong to one further up.
        if (Rigidbody* rb = o->GetComponent<Rigidbody>(); rb != nullptr && rb->isActiveAndEnabled()) {
            return rb;
        }
    }
    return nullptr;
}

Vec3 Collider::worldCenter() const {
    const Transform& t = gameObject().transform();
    // Scale, then rotate, then translate, as ShapePose does for Bullet. With centre (0, 1, 0),
    // scale 2, no rotation and the object at (5, 0, 0), the result is (5, 2, 0).
    return t.position() + t.rotation() * (center_ * t.lossyScale());
}

bool Aabb::Contains(Vec3 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

Vec3 Aabb::ClosestPoint(Vec3 p) const {
    return glm::clamp(p, min, max);
}

// Worked out from the live transform, not from Bullet's object, so a pose or size set since the
// last step already counts.
Aabb Collider::bounds() const {
    const Transform& t = gameObject().transform();
    Vec3 scale = glm::abs(t.lossyScale());
    Quat q = t.rotation();
    Vec3 centre = worldCenter();
    // Half extents along the world axes of a box with local half extents `half`.
    auto rotatedHalf = [&q](Vec3 half) {
        glm::mat3 r = glm::mat3_cast(q);
        Vec3 out(0);
        for (int column = 0; column < 3; ++column) {
            // Each matrix column is a local axis in world space, and its absolute parts add up to
            // the reach along the world axes. Half extents (2, 1, 1) turned 90 degrees about y
            // give (1, 1, 2).
            out += glm::abs(r[column]) * half[column];
        }
        return out;
    };
    switch (shape_) {
    case Shape::Sphere: {
        // A sphere cannot stretch, so the largest axis scale wins, as in MakeShape: radius 0.5 at
        // scale (1, 3, 2) gives 1.5.
        float r = static_cast<const SphereCollider*>(this)->radius() * std::max({scale.x, scale.y, scale.z});
        return {centre - Vec3(r), centre + Vec3(r)};
    }
    case Shape::Capsule: {
        const auto* cap = static_cast<const CapsuleCollider*>(this);
        float r = cap->radius() * std::max(scale.x, scale.z);
        // Raised to at least 2r, so the half segment below is never negative. Radius 0.5 and
        // height 2 at scale (1, 2, 1) give h = 4 and cap centres 1.5 from the middle.
        float h = std::max(cap->height() * scale.y, 2 * r);
        Vec3 axis = q * Vec3(0, h * 0.5f - r, 0);
        return {glm::min(centre - axis, centre + axis) - Vec3(r), glm::max(centre - axis, centre + axis) + Vec3(r)};
    }
    case Shape::Box: {
        Vec3 half = rotatedHalf(static_cast<const BoxCollider*>(this)->size() * scale * 0.5f);
        return {centre - half, centre + half};
    }
    case Shape::Mesh: {
        const TriangleMesh* mesh = static_cast<const MeshCollider*>(this)->mesh().get();
        if (mesh == nullptr || mesh->vertices.empty()) {
            return {centre, centre};
        }
        // Inverted start values, so the first vertex sets both corners.
        Vec3 lo(std::numeric_limits<float>::max());
        Vec3 hi(std::numeric_limits<float>::lowest());
        for (Vec3 v : mesh->vertices) {
            // Uses the signed scale, not its absolute value, so that a mirrored mesh gets its
            // vertices on the right side.
            Vec3 w = centre + q * (v * t.lossyScale());
            lo = glm::min(lo, w);
            hi = glm::max(hi, w);
        }
        return {lo, hi};
    }
    }
    return {centre, centre};
}

void SphereCollider::SetRadius(float radius) {
    radius_ = std::max(radius, 0.0f);
    ShapeChanged();
}

void CapsuleCollider::SetRadius(float radius) {
    radius_ = std::max(radius, 0.0f);
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float height) {
    // May be less than twice the radius: bounds() and MakeShape then both treat the capsule as a
    // sphere.
    height_ = std::max(height, 0.0f);
    ShapeChanged();
}

void BoxCollider::SetSize(Vec3 size) {
    size_ = glm::max(size, Vec3(0));
    ShapeChanged();
}

void MeshCollider::SetMesh(std::shared_ptr<const TriangleMesh> mesh) {
    mesh_ = std::move(mesh);
    ShapeChanged();
}

// --- Rigid bodies --------------------------------------------------------------------------------

void Rigidbody::OnEnable() {
    physics_ = FindPhysics(*this);
    if (physics_ != nullptr) {
        physics_->Register(*this);
    }
}

void Rigidbody::OnDisable() {
    if (physics_ != nullptr) {
        // Must come before the pointer is cleared: the world copies Bullet's velocities into
        // velocity_ and angularVelocity_, which the getters return from then on.
        physics_->Unregister(*this);
    }
    physics_ = nullptr;
}

void Rigidbody::Changed() {
    if (physics_ != nullptr) {
        // Marks the body for a full rebuild at the next Flush; a dynamic body's motion is carried
        // over, less the frozen axes.
        physics_->BodyChanged(*this);
    }
}

void Rigidbody::SetMass(float mass) {
    // Kept above zero because Bullet takes a mass of 0 to mean a static body.
    mass_ = std::max(mass, 1e-3f);
    Changed();
}

void Rigidbody::SetKinematic(bool kinematic) {
    if (kinematic_ != kinematic) {
        kinematic_ = kinematic;
        Changed();
    }
}

void Rigidbody::SetUseGravity(bool on) {
    if (useGravity_ != on) {
        useGravity_ = on;
        Changed();
    }
}

namespace {

// `v` without the components that `constraints` freeze.
Vec3 AllowedMotion(Vec3 v, uint32_t constraints, bool angular) {
    // The same mask holds both sets of bits. With kFreezePositionY | kFreezeRotationX, a linear
    // (3, 4, 5) becomes (3, 0, 5), while an angular one loses only x.
    uint32_t x = angular ? kFreezeRotationX : kFreezePositionX;
    uint32_t y = angular ? kFreezeRotationY : kFreezePositionY;
    uint32_t z = angular ? kFreezeRotationZ : kFreezePositionZ;
    return {(constraints & x) != 0 ? 0.0f : v.x, (constraints & y) != 0 ? 0.0f : v.y,
            (constraints & z) != 0 ? 0.0f : v.z};
}

} // namespace

void Rigidbody::SetConstraints(uint32_t constraints) {
    // Unknown bits are dropped first, so they cannot pass for a change and force a rebuild.
    constraints &= kFreezeAll;
    if (constraints_ != constraints) {
        constraints_ = constraints;
        // Also while the body is not built: what it keeps must obey the new freezes.
        velocity_ = AllowedMotion(velocity_, constraints_, false);
        angularVelocity_ = AllowedMotion(angularVelocity_, constraints_, true);
        Changed();
    }
}

void Rigidbody::SetDrag(float linearDamping) {
    drag_ = std::clamp(linearDamping, 0.0f, 1.0f);
    Changed();
}

void Rigidbody::SetContinuous(bool on) {
    // No rebuild is needed: SyncIn reads the flag when it finds a new pose.
    continuous_ = on;
}

Vec3 Rigidbody::velocity() const {
    // Asking a registered body first flushes pending rebuilds, so this getter can do real work.
    return physics_ != nullptr ? physics_->BodyVelocity(*this, false) : velocity_;
}

void Rigidbody::SetVelocity(Vec3 velocity) {
    if (physics_ != nullptr) {
        physics_->SetBodyVelocity(*this, velocity, false);
    } else {
        velocity_ = AllowedMotion(velocity, constraints_, false);
    }
}

Vec3 Rigidbody::angularVelocity() const {
    return physics_ != nullptr ? physics_->BodyVelocity(*this, true) : angularVelocity_;
}

void Rigidbody::SetAngularVelocity(Vec3 radiansPerSecond) {
    if (physics_ != nullptr) {
        physics_->SetBodyVelocity(*this, radiansPerSecond, true);
    } else {
        angularVelocity_ = AllowedMotion(radiansPerSecond, constraints_, true);
    }
}

void Rigidbody::AddImpulse(Vec3 impulse) {
    // Without physics the impulse is lost, not saved up. The world also ignores it for a kinematic
    // body or one with no solid shape built.
    if (physics_ != nullptr) {
        physics_->BodyImpulse(*this, impulse);
    }
}

Vec3 Rigidbody::Move(Vec3 delta) {
    if (physics_ == nullptr) {
        transform().Translate(delta);
        return delta;
    }
    // Swept in up to four slides, so the result can be shorter than `delta` or point another way.
    return physics_->MoveBody(*this, delta);
}

Vec3 Rigidbody::MovePosition(Vec3 target) {
    return Move(target - transform().position());
}

// --- Queries -------------------------------------------------------------------------------------

Ray RayFromScreenPoint(const Mat4& inverseViewProjection, Vec2 screenPoint, Vec2 screenSize) {
    if (screenSize.x <= 0 || screenSize.y <= 0) {
        return {};
    }
    // Pixels to the range -1 to 1: on an 800 by 600 screen, (400, 150) becomes (0, -0.5). Both
    // have y up, so nothing is flipped.
    Vec2 ndc = screenPoint / screenSize * 2.0f - 1.0f;
    // Depth -1 is the near plane and 1 the far one, so the matrix must come from a projection with
    // that depth range.
    Vec4 nearH = inverseViewProjection * Vec4(ndc, -1, 1);
    Vec4 farH = inverseViewProjection * Vec4(ndc, 1, 1);
    if (nearH.w == 0 || farH.w == 0) {
        return {};
    }
    Vec3 nearP = Vec3(nearH) / nearH.w;
    Vec3 farP = Vec3(farH) / farH.w;
    // The ray starts on the near plane, not at the camera, and hit distances count from there.
    return {nearP, Normalize(farP - nearP)};
}

} // namespace cagebreak
