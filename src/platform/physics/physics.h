#pragma once
// Physics: colliders, triggers, rigid bodies, ray casts and the layer matrix.
//
// What the game sees of the physics engine. Bullet does the work underneath; no Bullet
// type appears here.
//
//     PhysicsWorld& physics = InstallPhysics(world);        // once, at start-up
//     auto& body = fighter.AddComponent<Rigidbody>();
//     body.SetUseGravity(false);
//     body.SetConstraints(kFreezePositionY | kFreezeRotationX | kFreezeRotationZ);
//     fighter.AddComponent<CapsuleCollider>(0.5f, 2.0f).SetCenter({0, 1, 0});
//     body.Move(direction * speed * dt);                     // swept, slides along walls
//
// Stepping. The world's fixed steps (0.02 s of scaled time) step the simulation; nothing
// else does, so at time scale 0 nothing moves and no callback runs. Each step:
//   1. colliders enabled, disabled or changed since the last step are (re)built;
//   2. transforms written by the game are taken over: a rigid body teleports there, or,
//      for a continuous body, is swept there (see Rigidbody::SetContinuous);
//   3. the simulation step (dynamic bodies move, overlaps with solid colliders resolve);
//   4. dynamic bodies write their pose back to their objects;
//   5. trigger and collision events are computed from the step's contacts and sweeps
//      and then dispatched, in a deterministic order, outside Bullet.
//
// Compounds. A collider belongs to the nearest enabled Rigidbody on its object or an
// ancestor. All colliders of one body move with it and never pair with each other.
// Colliders without a body are static (they may still be moved by their transform).
//
// Trigger events (OnTriggerEnter/Stay/Exit) go to the components of the object that
// carries the trigger volume:
//   - enter in the first step a pair overlaps, stay in every step it overlaps (the
//     entering step included), exit in the first step it no longer does;
//   - order: trigger collider id, then other collider id (creation order), enter
//     before stay;
//   - trigger-solid and trigger-trigger pairs alike, static colliders included;
//   - disabling a collider forgets its overlaps silently; once enabled again it reports
//     enter at the next step (never within the switch). Callbacks already queued for a
//     step are still delivered when a collider is disabled during the dispatch;
//   - deactivating or destroying an object forgets its overlaps silently (no exit on
//     either side) and drops its callbacks still queued;
//   - colliders created, enabled or activated during a frame or a callback take part
//     from the next step.
// Collision events (OnCollisionEnter) go to the components of both colliders' objects
// (and their bodies' objects) in the first step two solid colliders touch, when at
// least one of them belongs to a dynamic, non-kinematic body.

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/world.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cagebreak {

class World;
class GameObject;
class Collider;
class Rigidbody;
class PhysicsWorld;

namespace physics_detail {
struct ColliderRec;
struct BodyRec;
struct Access;
} // namespace physics_detail

// --- Layers ------------------------------------------------------------------------------

// The layer plan. Objects on the sensor layer do not collide with each other in the
// arena (the arena's set-up switches 2-2 off).
inline constexpr int kLayerFloor = 0;
inline constexpr int kLayerSensor = 2;
inline constexpr int kLayerObstacle = 8;
inline constexpr int kLayerFighter = 9; // fighter bodies, hit relays, cages
inline constexpr int kLayerProjectile = 10;
inline constexpr int kLayerItem = 11;
inline constexpr int kLayerCount = 32;

using LayerMask = uint32_t;
constexpr LayerMask LayerBit(int layer) {
    return layer >= 0 && layer < kLayerCount ? (1u << layer) : 0u;
}
inline constexpr LayerMask kAllLayers = 0xffffffffu;
// Ray casts ignore the sensor layer unless asked.
inline constexpr LayerMask kDefaultRaycastLayers = kAllLayers & ~LayerBit(kLayerSensor);

enum class TriggerQuery { Ignore, Collide };

// --- Events --------------------------------------------------------------------------------

struct ContactPoint {
    Vec3 point{0};        // on the struck surface
    Vec3 normal{0};       // unit, pointing out of the struck (other) collider's surface
    float separation = 0; // negative while penetrating
};

// Passed to OnTriggerEnter/Stay/Exit. The pointers are valid during the call; keep a
// Handle<Collider> to hold on to one.
struct TriggerEvent {
    Collider* self = nullptr;  // the trigger volume on the receiving object
    Collider* other = nullptr; // the collider inside it (a solid collider or another trigger)

    GameObject& otherObject() const;
    const std::string& otherTag() const;
    int otherLayer() const;
    bool OtherHasTag(std::string_view tag) const;
    // The body the other collider moves with, if any.
    Rigidbody* otherBody() const;
};

// Passed to OnCollisionEnter.
struct CollisionEvent {
    static constexpr size_t kMaxContacts = 4;

    Collider* self = nullptr;  // the receiving side's collider
    Collider* other = nullptr; // the collider it struck
    std::array<ContactPoint, kMaxContacts> points{};
    size_t pointCount = 0;

    std::span<const ContactPoint> contacts() const { return {points.data(), pointCount}; }
    GameObject& otherObject() const;
    const std::string& otherTag() const;
    int otherLayer() const;
    bool OtherHasTag(std::string_view tag) const;
    Rigidbody* otherBody() const;
};

// --- Colliders ----------------------------------------------------------------------------

// An axis-aligned box in world space (a collider's bounds).
struct Aabb {
    Vec3 min{0};
    Vec3 max{0};

    Vec3 center() const { return (min + max) * 0.5f; }
    bool Contains(Vec3 p) const;
    // The point of the box nearest `p`: `p` itself when it is inside.
    Vec3 ClosestPoint(Vec3 p) const;
};

// Shared by all collider shapes. The object's tag and layer apply; the object's world
// scale is read whenever the collider is (re)built.
class Collider : public Component {
public:
    enum class Shape { Sphere, Capsule, Box, Mesh };

    Shape shape() const { return shape_; }
    bool isTrigger() const { return trigger_; }
    // Changeable at run time (a cage switches its capsules); applies at the next step.
    void SetTrigger(bool trigger);
    // Offset of the shape from the object's origin, in the object's local axes.
    Vec3 center() const { return center_; }
    void SetCenter(Vec3 center);
    // The body this collider moves with (null for static colliders). Valid after the
    // next physics step or query once the collider is enabled.
    Rigidbody* attachedRigidbody() const;
    // The layers this collider meets, on top of the layer matrix: a pair meets only when
    // each side's mask holds the other's layer. A trigger that reads only fighters says so
    // here, and Bullet never tests it against walls, floor or other sensors.
    LayerMask collisionMask() const { return collisionMask_; }
    void SetCollisionMask(LayerMask mask) { collisionMask_ = mask; }
    // World position of the shape's centre.
    Vec3 worldCenter() const;
    // The world bounds of the shape as it stands now (its object's pose and scale).
    Aabb bounds() const;

    void OnEnable() override;
    void OnDisable() override;

protected:
    explicit Collider(Shape shape) : shape_(shape) {}
    // Rebuilds the shape at the next step.
    void ShapeChanged();

private:
    friend class PhysicsWorld;
    friend struct physics_detail::Access;

    Shape shape_;
    bool trigger_ = false;
    Vec3 center_{0};
    LayerMask collisionMask_ = kAllLayers;
    PhysicsWorld* physics_ = nullptr;            // set while registered
    physics_detail::ColliderRec* rec_ = nullptr; // the physics world's record, while registered
    // Counts removals by deactivation/destruction; queued callbacks from before are dropped.
    uint32_t activationEpoch_ = 0;
    uint32_t shapeRevision_ = 0; // counts shape changes, also those made while disabled
};

class SphereCollider final : public Collider {
public:
    explicit SphereCollider(float radius = 0.5f) : Collider(Shape::Sphere), radius_(radius) {}
    float radius() const { return radius_; }
    void SetRadius(float radius);

private:
    float radius_;
};

// A vertical capsule: `height` is the full height, caps included (at least 2 * radius).
class CapsuleCollider final : public Collider {
public:
    explicit CapsuleCollider(float radius = 0.5f, float height = 2.0f)
        : Collider(Shape::Capsule), radius_(radius), height_(height) {}
    float radius() const { return radius_; }
    float height() const { return height_; }
    void SetRadius(float radius);
    void SetHeight(float height);

private:
    float radius_;
    float height_;
};

class BoxCollider final : public Collider {
public:
    // Full edge lengths along the object's local axes.
    explicit BoxCollider(Vec3 size = Vec3(1)) : Collider(Shape::Box), size_(size) {}
    Vec3 size() const { return size_; }
    void SetSize(Vec3 size);

private:
    Vec3 size_;
};

// Triangles in the object's local space, shared between colliders (and the navmesh).
struct TriangleMesh {
    std::vector<Vec3> vertices{};
    std::vector<uint32_t> indices{}; // three per triangle
};

// A static triangle mesh (floors, walls). Under a rigid body it is ignored with a warning.
class MeshCollider final : public Collider {
public:
    explicit MeshCollider(std::shared_ptr<const TriangleMesh> mesh = nullptr)
        : Collider(Shape::Mesh), mesh_(std::move(mesh)) {}
    const std::shared_ptr<const TriangleMesh>& mesh() const { return mesh_; }
    void SetMesh(std::shared_ptr<const TriangleMesh> mesh);

private:
    std::shared_ptr<const TriangleMesh> mesh_;
};

// --- Rigid bodies -------------------------------------------------------------------------

// Per-axis freezes; a fighter's moving, frozen and rolling modes are sets of these.
enum Constraints : uint32_t {
    kFreezeNone = 0,
    kFreezePositionX = 1u << 0,
    kFreezePositionY = 1u << 1,
    kFreezePositionZ = 1u << 2,
    kFreezeRotationX = 1u << 3,
    kFreezeRotationY = 1u << 4,
    kFreezeRotationZ = 1u << 5,
    kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
    kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
    kFreezeAll = kFreezePosition | kFreezeRotation,
};

// Makes the colliders of its object and of its descendants (those without a body of their
// own) one moving compound.
//
// Pose. The object's transform is the body's pose. A pose written by the game (SetPosition
// and friends) teleports the body before the next step; freezes constrain only the
// simulation. Movement the game means as movement goes through Move/MovePosition: it is
// swept against static colliders and slides along them.
class Rigidbody final : public Component {
public:
    Rigidbody() = default;

    float mass() const { return mass_; }
    void SetMass(float mass);
    bool isKinematic() const { return kinematic_; }
    // A kinematic body is moved only by its transform and pushes dynamic bodies.
    void SetKinematic(bool kinematic);
    bool useGravity() const { return useGravity_; }
    // Fighter templates switch gravity off.
    void SetUseGravity(bool on);
    uint32_t constraints() const { return constraints_; }
    void SetConstraints(uint32_t constraints);
    float drag() const { return drag_; }
    void SetDrag(float linearDamping);

    // Continuous bodies (small fast projectiles moved by their transform each frame) are
    // swept with their own shapes from the pose of the last step to the new one: every
    // trigger on the way reports, and the first solid collider struck stops the body at
    // the point of impact and reports a collision. Nothing tunnels at any speed.
    bool continuous() const { return continuous_; }
    void SetContinuous(bool on);

    Vec3 velocity() const;
    void SetVelocity(Vec3 velocity);
    Vec3 angularVelocity() const;
    void SetAngularVelocity(Vec3 radiansPerSecond);
    void AddImpulse(Vec3 impulse);

    // Moves by `delta` at once, swept against static colliders (and kinematic bodies),
    // sliding along what it strikes. Returns the displacement actually made.
    Vec3 Move(Vec3 delta);
    Vec3 MovePosition(Vec3 target);

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    friend struct physics_detail::Access;

    void Changed();

    float mass_ = 1.0f;
    bool kinematic_ = false;
    bool useGravity_ = true;
    bool continuous_ = false;
    uint32_t constraints_ = kFreezeNone;
    float drag_ = 0.0f;
    Vec3 velocity_{0};        // kept while the body is not built
    Vec3 angularVelocity_{0}; // kept while the body is not built
    PhysicsWorld* physics_ = nullptr;
    physics_detail::BodyRec* rec_ = nullptr;
};

// --- Queries --------------------------------------------------------------------------------

// Ray (platform/core/math.h): the casts normalise its direction.

struct RaycastHit {
    Vec3 point{0};
    Vec3 normal{0};
    float distance = 0;
    Collider* collider = nullptr;

    GameObject& object() const;
    Rigidbody* body() const { return collider->attachedRigidbody(); }
};

// The ray through a screen point (pixels, y up from the bottom-left corner), given the
// inverse of the camera's view-projection matrix.
Ray RayFromScreenPoint(const Mat4& inverseViewProjection, Vec2 screenPoint, Vec2 screenSize);

inline constexpr float kInfiniteDistance = std::numeric_limits<float>::infinity();

// --- The physics world ------------------------------------------------------------------------

struct PhysicsStats {
    size_t colliders = 0; // registered (enabled on active objects)
    size_t bodies = 0;    // registered rigid bodies
    size_t overlaps = 0;  // trigger overlap records
    size_t pairs = 0;     // broadphase pairs (overlapping bounds whose layers meet)
    uint64_t steps = 0;   // physics steps run
};

class PhysicsWorld final : public System {
public:
    explicit PhysicsWorld(World& world);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Layer matrix: global, symmetric, all pairs on by default; kept across scene loads.
    void SetLayerCollision(int a, int b, bool collide);
    bool GetLayerCollision(int a, int b) const;
    // Layers that `layer` collides with.
    LayerMask CollisionMask(int layer) const;

    Vec3 gravity() const { return gravity_; }
    void SetGravity(Vec3 g);

    // Closest hit along the ray within maxDistance, on layers in `mask`.
    std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance = kInfiniteDistance,
                                      LayerMask mask = kDefaultRaycastLayers,
                                      TriggerQuery triggers = TriggerQuery::Ignore);
    // Every hit along the ray, nearest first (one per collider).
    std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfiniteDistance,
                                       LayerMask mask = kDefaultRaycastLayers,
                                       TriggerQuery triggers = TriggerQuery::Ignore);
    // Colliders overlapping a sphere, in creation order.
    std::vector<Collider*> OverlapSphere(Vec3 center, float radius, LayerMask mask = kAllLayers,
                                         TriggerQuery triggers = TriggerQuery::Ignore);

    PhysicsStats stats() const;

    // System hooks.
    void FixedStep(double dt) override;
    void SceneUnloaded(int sceneIndex) override;

    struct Impl;

private:
    friend class Collider;
    friend class Rigidbody;

    void Register(Collider& c);
    void Unregister(Collider& c);
    void ColliderChanged(Collider& c);
    void Register(Rigidbody& b);
    void Unregister(Rigidbody& b);
    void BodyChanged(Rigidbody& b);
    Vec3 MoveBody(Rigidbody& b, Vec3 delta);
    Vec3 BodyVelocity(const Rigidbody& b, bool angular) const;
    void SetBodyVelocity(Rigidbody& b, Vec3 v, bool angular);
    void BodyImpulse(Rigidbody& b, Vec3 impulse);

    World& world_;
    Vec3 gravity_{0, -9.81f, 0};
    std::array<LayerMask, kLayerCount> layerMasks_{};
    std::unique_ptr<Impl> impl_;
};

// Adds the physics system to `world` (once; later calls return the same system).
PhysicsWorld& InstallPhysics(World& world);

} // namespace cagebreak
