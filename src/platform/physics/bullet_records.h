#pragma once
// Private to the physics module: the records that tie colliders and bodies to their
// Bullet objects. Members are declared in teardown order reversed: what refers to
// something is declared after it, so it goes first.

#include "platform/core/math.h"
#include "platform/core/pool.h"
#include "platform/physics/physics.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace cagebreak::physics_detail {

// Routes Bullet's allocations to the engine's per-thread lists (once per process; the
// first PhysicsWorld calls it before it makes any Bullet object).
void InstallBulletStorage();

enum RefKind : int { kRefNone = 0, kRefCollider = 1, kRefBody = 2 };

inline btVector3 ToBt(Vec3 v) {
    return {v.x, v.y, v.z};
}
inline Vec3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quat FromBt(const btQuaternion& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform ToBt(Vec3 p, Quat q) {
    return btTransform(ToBt(q), ToBt(p));
}

// A triangle mesh shape with the arrays Bullet reads from.
struct MeshShape {
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
};

struct ShapeOwner {
    std::unique_ptr<MeshShape> mesh;
    std::unique_ptr<btCollisionShape> convex;

    btCollisionShape* get() const { return mesh ? static_cast<btCollisionShape*>(mesh->shape.get()) : convex.get(); }
    btConvexShape* convexShape() const { return static_cast<btConvexShape*>(convex.get()); }
    explicit operator bool() const { return get() != nullptr; }
};

struct BodyRec;

// One registered (enabled, active) collider.
struct ColliderRec {
    CAGEBREAK_POOLED
    Collider* comp = nullptr;
    uint64_t id = 0;
    BodyRec* body = nullptr; // the body it moves with, if any
    bool dirty = true;
    bool inCompound = false; // a solid child of its body's compound
    int childIndex = -1;
    bool trigger = false; // as built
    LayerMask layerBit = 1;
    LayerMask mask = 0xffffffffu; // the collider's collision mask, as last seen
    bool moved = false;           // its pose changed since Bullet last refreshed its bounds
    // The shape's pose as last computed from its object: the same bits again mean the
    // same pose, and its conversion to Bullet's matrix is skipped.
    Vec3 seenPos{0};
    Quat seenRot{1, 0, 0, 0};
    bool seenValid = false;
    // The shape as a core segment and radius (spheres and capsules) in this step's pose,
    // worked out once a step for all the pairs it is in.
    uint64_t roundedStep = ~uint64_t{0};
    bool roundedOk = false;
    btVector3 roundedP{0, 0, 0};
    btVector3 roundedQ{0, 0, 0};
    btScalar roundedRadius = 0;
    uint32_t builtRevision = 0; // the collider's shape revision when built
    // Parked: the collider was switched off, its Bullet object kept until the next step in
    // case it comes back on before then (comp is null meanwhile and must not be used).
    bool parked = false;
    uint64_t parkedBodyId = 0; // the body it moved with when parked (0: none)

    // Standalone Bullet object (triggers, static colliders); the shape goes after it.
    btDiscreteDynamicsWorld* world = nullptr;
    ShapeOwner shape;
    std::unique_ptr<btCollisionObject> object;

    ColliderRec() = default;
    ColliderRec(const ColliderRec&) = delete;
    ColliderRec& operator=(const ColliderRec&) = delete;
    ~ColliderRec() { RemoveObject(); }

    void RemoveObject() {
        if (object && world != nullptr) {
            world->removeCollisionObject(object.get());
        }
        object.reset();
        shape = ShapeOwner{};
        world = nullptr;
    }
};

// One registered rigid body and its compound of solid colliders.
struct BodyRec {
    CAGEBREAK_POOLED
    Rigidbody* comp = nullptr;
    uint64_t id = 0;
    bool dirty = true;
    bool dynamic = true; // as built: not kinematic
    LayerMask layerBits = 1;
    LayerMask maskBits = 0xffffffffu; // the solids' collision masks together
    bool moved = false;               // moved by the game since Bullet last refreshed its bounds
    Vec3 lastPos{0};                  // the pose body and object last agreed on
    Quat lastRot{1, 0, 0, 0};

    // On the pooled lists: shots make and drop a body every few frames.
    pool::Vector<ColliderRec*> attached; // every collider moving with it, by id
    pool::Vector<ColliderRec*> solids;   // compound children in child order
    pool::Vector<btTransform> childRel;  // their poses relative to the body
    btDiscreteDynamicsWorld* world = nullptr;
    pool::Vector<ShapeOwner> childShapes;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;

    BodyRec() = default;
    BodyRec(const BodyRec&) = delete;
    BodyRec& operator=(const BodyRec&) = delete;
    ~BodyRec() { Teardown(); }

    void Teardown() {
        if (body && world != nullptr) {
            world->removeRigidBody(body.get());
        }
        body.reset();
        compound.reset();
        childShapes.clear();
        for (ColliderRec* c : solids) {
            c->inCompound = false;
            c->childIndex = -1;
        }
        solids.clear();
        childRel.clear();
        world = nullptr;
    }
};

} // namespace cagebreak::physics_detail
