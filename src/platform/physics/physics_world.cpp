// The physics world on Bullet.
//
// [SECTION] Access to component internals
// [SECTION] Shapes and poses
// [SECTION] Bullet filters and query callbacks
// [SECTION] Impl: registration, building, stepping, events
// [SECTION] PhysicsWorld
//
// Bullet only detects contacts and integrates bodies. Trigger and collision events are
// our own: after each step the contact manifolds and the sweeps of continuous bodies give
// the set of touching collider pairs, which is compared with the previous step's set.
// Nothing in the game runs while Bullet is inside a call.

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/pool.h"
#include "platform/core/world.h"
#include "platform/physics/bullet_records.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace cagebreak {

namespace physics_detail {

// [SECTION] Access to component internals ------------------------------------------------

struct Access {
    static ColliderRec*& rec(Collider& c) { return c.rec_; }
    static ColliderRec* rec(const Collider& c) { return c.rec_; }
    static PhysicsWorld*& physics(Collider& c) { return c.physics_; }
    static uint32_t& epoch(Collider& c) { return c.activationEpoch_; }
    static uint32_t revision(const Collider& c) { return c.shapeRevision_; }
    static BodyRec*& rec(Rigidbody& b) { return b.rec_; }
    static BodyRec* rec(const Rigidbody& b) { return b.rec_; }
    static PhysicsWorld*& physics(Rigidbody& b) { return b.physics_; }
    static Vec3& velocity(Rigidbody& b) { return b.velocity_; }
    static Vec3& angularVelocity(Rigidbody& b) { return b.angularVelocity_; }
};

// [SECTION] Shapes and poses -----------------------------------------------------------------

namespace {

constexpr float kMinSize = 1e-4f;
// Solid pairs closer than this count as touching (resting contacts hover around 0).
constexpr float kTouchDistance = 0.01f;
// Swept movement stops this far short of what it strikes.
constexpr float kSkin = 1e-3f;

float MaxAbs(Vec3 v) {
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

ShapeOwner MakeShape(const Collider& c) {
    ShapeOwner out;
    Vec3 scale = c.gameObject().transform().lossyScale();
    switch (c.shape()) {
    case Collider::Shape::Sphere: {
        float r = static_cast<const SphereCollider&>(c).radius() * MaxAbs(scale);
        out.convex = std::make_unique<btSphereShape>(std::max(r, kMinSize));
        break;
    }
    case Collider::Shape::Capsule: {
        const auto& cap = static_cast<const CapsuleCollider&>(c);
        float r = std::max(cap.radius() * std::max(std::fabs(scale.x), std::fabs(scale.z)), kMinSize);
        float h = cap.height() * std::fabs(scale.y);
        // Bullet's height is the cylinder between the caps.
        out.convex = std::make_unique<btCapsuleShape>(r, std::max(h - 2 * r, 0.0f));
        break;
    }
    case Collider::Shape::Box: {
        Vec3 half = glm::max(glm::abs(static_cast<const BoxCollider&>(c).size() * scale) * 0.5f, Vec3(kMinSize));
        out.convex = std::make_unique<btBoxShape>(ToBt(half));
        break;
    }
    case Collider::Shape::Mesh: {
        const auto& mc = static_cast<const MeshCollider&>(c);
        const TriangleMesh* tm = mc.mesh().get();
        if (tm == nullptr || tm->indices.size() < 3) {
            break;
        }
        auto mesh = std::make_unique<MeshShape>();
        mesh->vertices.reserve(tm->vertices.size() * 3);
        for (Vec3 v : tm->vertices) {
            Vec3 s = v * scale;
            mesh->vertices.insert(mesh->vertices.end(), {s.x, s.y, s.z});
        }
        size_t triangles = tm->indices.size() / 3;
        for (size_t i = 0; i < triangles * 3; ++i) {
            uint32_t idx = tm->indices[i];
            if (idx >= tm->vertices.size()) {
                log::Error("MeshCollider on '" + c.gameObject().name() + "': index out of range; mesh ignored");
                return out;
            }
            mesh->indices.push_back(static_cast<int>(idx));
        }
        mesh->array = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(triangles), mesh->indices.data(), static_cast<int>(3 * sizeof(int)),
            static_cast<int>(tm->vertices.size()), mesh->vertices.data(), static_cast<int>(3 * sizeof(btScalar)));
        mesh->shape = std::make_unique<btBvhTriangleMeshShape>(mesh->array.get(), true);
        out.mesh = std::move(mesh);
        break;
    }
    }
    return out;
}

// World pose of a collider's shape: its object's pose with the (scaled) centre offset.
void ShapePose(const Collider& c, Vec3& p, Quat& q) {
    const Transform& t = c.gameObject().transform();
    q = t.rotation();
    p = t.position() + q * (c.center() * t.lossyScale());
}
btTransform ShapePose(const Collider& c) {
    Vec3 p;
    Quat q;
    ShapePose(c, p, q);
    return ToBt(p, q);
}

// Bit for bit the same (and a number): a pose computed from these inputs again comes out
// the same.
bool SameBits(Vec3 a, Quat qa, Vec3 b, Quat qb) {
    return std::memcmp(&a, &b, sizeof a) == 0 && std::memcmp(&qa, &qb, sizeof qa) == 0 && a == a && qa == qa;
}

bool SamePose(Vec3 a, Quat qa, Vec3 b, Quat qb) {
    return a == b && qa == qb;
}

LayerMask LayerBitOf(const GameObject& o) {
    return LayerBit(o.layer());
}

} // namespace

// [SECTION] Impl ---------------------------------------------------------------------------------

struct PairKey {
    uint64_t a;
    uint64_t b;
    friend bool operator<(const PairKey& x, const PairKey& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; }
    friend bool operator==(const PairKey& x, const PairKey& y) { return x.a == y.a && x.b == y.b; }
};

struct PairKeyHash {
    size_t operator()(const PairKey& k) const { return std::hash<uint64_t>{}(k.a * 0x9E3779B97F4A7C15ull ^ k.b); }
};

// A set of ids in a vector that keeps its capacity (a hash set would allocate a node per
// id, and colliders are forgotten all through a match). Sorted at the first look-up.
class IdSet {
public:
    void insert(uint64_t id) {
        ids_.push_back(id);
        sorted_ = false;
    }
    bool empty() const { return ids_.empty(); }
    void clear() { ids_.clear(); }
    size_t count(uint64_t id) {
        if (!sorted_) {
            std::sort(ids_.begin(), ids_.end());
            ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
            sorted_ = true;
        }
        return std::binary_search(ids_.begin(), ids_.end(), id) ? 1 : 0;
    }

private:
    pool::Vector<uint64_t> ids_;
    bool sorted_ = true;
};

// Touch information of one collider pair in one step, oriented lo -> hi (by id).
struct StepPair {
    ColliderRec* lo = nullptr;
    ColliderRec* hi = nullptr;
    float minDistance = 1e30f;
    // Contacts as seen by lo (on hi's surface) and by hi (on lo's surface).
    std::array<ContactPoint, CollisionEvent::kMaxContacts> forLo{};
    std::array<ContactPoint, CollisionEvent::kMaxContacts> forHi{};
    size_t count = 0;
};

enum class EventKind : uint8_t { Enter, Stay, Exit, Collision };

struct QueuedEvent {
    EventKind kind;
    Handle<Collider> self;
    Handle<Collider> other;
    Handle<GameObject> bodyObject; // collisions: the self side's body object, when not self's own
    uint32_t selfEpoch;
    uint32_t otherEpoch;
    CollisionEvent collision{};
};

struct OverlapRec {
    Handle<Collider> trigger;
    Handle<Collider> other;
};

} // namespace physics_detail

using namespace physics_detail;

struct PhysicsWorld::Impl {
    // [SECTION] Bullet filters and query callbacks ---------------------------------------------

    struct Ref {
        ColliderRec* c = nullptr;
        BodyRec* b = nullptr;
        BodyRec* owner() const { return b != nullptr ? b : (c != nullptr ? c->body : nullptr); }
        bool trigger() const { return c != nullptr && c->trigger; }
        bool parked() const { return c != nullptr && c->parked; }
        bool movesDynamically() const {
            BodyRec* o = b != nullptr ? b : nullptr;
            return o != nullptr && o->dynamic;
        }
        LayerMask layers() const { return b != nullptr ? b->layerBits : (c != nullptr ? c->layerBit : kAllLayers); }
        LayerMask masks() const { return b != nullptr ? b->maskBits : (c != nullptr ? c->mask : kAllLayers); }
    };

    static Ref RefOf(const btCollisionObject* o) {
        Ref r;
        switch (o->getUserIndex()) {
        case kRefCollider:
            r.c = static_cast<ColliderRec*>(o->getUserPointer());
            break;
        case kRefBody:
            r.b = static_cast<BodyRec*>(o->getUserPointer());
            break;
        default:
            break;
        }
        return r;
    }

    // The collider a contact or hit refers to: compounds name their child by index.
    static ColliderRec* ColliderAt(const btCollisionObject* o, int childIndex) {
        Ref r = RefOf(o);
        if (r.c != nullptr) {
            return r.c->parked ? nullptr : r.c;
        }
        if (r.b == nullptr || r.b->solids.empty()) {
            return nullptr;
        }
        if (childIndex >= 0 && static_cast<size_t>(childIndex) < r.b->solids.size()) {
            return r.b->solids[static_cast<size_t>(childIndex)];
        }
        return r.b->solids.size() == 1 ? r.b->solids[0] : nullptr;
    }

    bool LayersMeet(LayerMask a, LayerMask b) const {
        while (a != 0) {
            int bit = __builtin_ctz(a);
            if ((owner.layerMasks_[static_cast<size_t>(bit)] & b) != 0) {
                return true;
            }
            a &= a - 1;
        }
        return false;
    }

    // Broadphase: pairs that can never matter (one body or object; two non-moving solids).
    static bool MayPair(const btCollisionObject* a, const btCollisionObject* b) {
        Ref ra = RefOf(a);
        Ref rb = RefOf(b);
        if (ra.owner() != nullptr && ra.owner() == rb.owner()) {
            return false;
        }
        if (ra.c != nullptr && rb.c != nullptr && &ra.c->comp->gameObject() == &rb.c->comp->gameObject()) {
            return false;
        }
        if (!ra.trigger() && !rb.trigger() && !ra.movesDynamically() && !rb.movesDynamically()) {
            return false;
        }
        return true;
    }

    // Narrowphase, every step: also the layer matrix (which may change at any time).
    bool ShouldCollide(const btCollisionObject* a, const btCollisionObject* b) const {
        Ref ra = RefOf(a);
        Ref rb = RefOf(b);
        if (ra.parked() || rb.parked()) {
            return false;
        }
        if (ra.c == nullptr && ra.b == nullptr) {
            return true; // a query object; its callback filters
        }
        if (rb.c == nullptr && rb.b == nullptr) {
            return true;
        }
        return MayPair(a, b) && Meet(ra.layers(), ra.masks(), rb.layers(), rb.masks());
    }

    // The layer matrix and both sides' collision masks.
    bool Meet(LayerMask layersA, LayerMask maskA, LayerMask layersB, LayerMask maskB) const {
        return (maskA & layersB) != 0 && (maskB & layersA) != 0 && LayersMeet(layersA, layersB);
    }
    bool Meet(const ColliderRec& a, const ColliderRec& b) const { return Meet(a.layerBit, a.mask, b.layerBit, b.mask); }

    class Dispatcher final : public btCollisionDispatcher {
    public:
        Dispatcher(btCollisionConfiguration* config, Impl& impl) : btCollisionDispatcher(config), impl_(impl) {
            setNearCallback(&Dispatcher::NearCallback);
        }
        bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
            return impl_.ShouldCollide(a, b);
        }

    private:
        // Pairs with a trigger between spheres and capsules only are measured here, exactly
        // and without a contact manifold: most pairs of a match are sensors around fighters,
        // and Bullet's general path (a compound algorithm, a manifold, its allocations) buys
        // nothing for a volume that only needs to know whether it is entered.
        static void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
            auto& self = static_cast<Dispatcher&>(d);
            auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
            auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
            if (self.impl_.ShouldCollide(a, b) && self.impl_.MeasureVolumePair(a, b)) {
                if (pair.m_algorithm != nullptr) {
                    pair.m_algorithm->~btCollisionAlgorithm();
                    d.freeCollisionAlgorithm(pair.m_algorithm);
                    pair.m_algorithm = nullptr;
                }
                return;
            }
            btCollisionDispatcher::defaultNearCallback(pair, d, info);
        }

        Impl& impl_;
    };

    // Bullet refreshes every object's bounds at every step; here only those that can have
    // moved: dynamic bodies (they integrate) and what the game moved (marked in SyncIn and
    // Move). Static geometry and resting volumes cost nothing.
    class DynamicsWorld final : public btDiscreteDynamicsWorld {
    public:
        using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
        void updateAabbs() override {
            for (int i = 0; i < m_collisionObjects.size(); ++i) {
                btCollisionObject* o = m_collisionObjects[i];
                Ref r = RefOf(o);
                bool* moved = r.b != nullptr ? &r.b->moved : (r.c != nullptr ? &r.c->moved : nullptr);
                if (moved == nullptr || *moved || (r.b != nullptr && r.b->dynamic)) {
                    updateSingleAabb(o);
                }
                if (moved != nullptr) {
                    *moved = false;
                }
            }
        }

    protected:
        // Predictive contacts come only from bodies with a motion threshold for Bullet's
        // own continuous collision; ours are swept by us and set none, so the prediction
        // of every body's motion for them is skipped (what Bullet's pass would leave).
        void createPredictiveContacts(btScalar timeStep) override {
            for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
                if (m_nonStaticRigidBodies[i]->getCcdSquareMotionThreshold() != 0) {
                    btDiscreteDynamicsWorld::createPredictiveContacts(timeStep);
                    return;
                }
            }
            releasePredictiveContacts();
            for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
                m_nonStaticRigidBodies[i]->setHitFraction(1.f);
            }
        }
    };

    // Bullet sizes its body list to each island's exact count, so every new high count
    // was a trip to the heap; doubling makes those rare (the lists' contents are rebuilt
    // at every solve either way).
    class Solver final : public btSequentialImpulseConstraintSolver {
    protected:
        btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                              btPersistentManifold** manifolds, int numManifolds,
                                              btTypedConstraint** constraints, int numConstraints,
                                              const btContactSolverInfo& info, btIDebugDraw* draw) override {
            int want = numBodies + 1;
            if (m_tmpSolverBodyPool.capacity() < want) {
                m_tmpSolverBodyPool.reserve(std::max(want, 2 * m_tmpSolverBodyPool.capacity()));
            }
            return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
                bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, draw);
        }
    };

    // A sphere or capsule as its core (a point or a segment) and its radius.
    struct Rounded {
        btVector3 p;
        btVector3 q;
        btScalar radius;
    };
    static bool AsRounded(const btCollisionShape* shape, const btTransform& pose, Rounded& out) {
        switch (shape->getShapeType()) {
        case SPHERE_SHAPE_PROXYTYPE:
            out = {pose.getOrigin(), pose.getOrigin(), static_cast<const btSphereShape*>(shape)->getRadius()};
            return true;
        case CAPSULE_SHAPE_PROXYTYPE: {
            const auto* c = static_cast<const btCapsuleShape*>(shape);
            btVector3 axis(0, 0, 0);
            axis[c->getUpAxis()] = c->getHalfHeight();
            out = {pose * axis, pose * -axis, c->getRadius()};
            return true;
        }
        default:
            return false;
        }
    }
    // Distance between the segments [p1, q1] and [p2, q2] (points when an end repeats).
    static btScalar SegmentDistance(const btVector3& p1, const btVector3& q1, const btVector3& p2,
                                    const btVector3& q2) {
        btVector3 d1 = q1 - p1;
        btVector3 d2 = q2 - p2;
        btVector3 r = p1 - p2;
        btScalar a = d1.dot(d1);
        btScalar e = d2.dot(d2);
        btScalar f = d2.dot(r);
        btScalar s = 0;
        btScalar t = 0;
        const btScalar eps = btScalar(1e-12);
        if (a <= eps && e <= eps) {
            return r.length();
        }
        if (a <= eps) {
            t = btClamped(f / e, btScalar(0), btScalar(1));
        } else {
            btScalar c = d1.dot(r);
            if (e <= eps) {
                s = btClamped(-c / a, btScalar(0), btScalar(1));
            } else {
                btScalar bb = d1.dot(d2);
                btScalar denom = a * e - bb * bb;
                s = denom > eps ? btClamped((bb * f - c * e) / denom, btScalar(0), btScalar(1)) : 0;
                t = (bb * s + f) / e;
                if (t < 0) {
                    t = 0;
                    s = btClamped(-c / a, btScalar(0), btScalar(1));
                } else if (t > 1) {
                    t = 1;
                    s = btClamped((bb - c) / a, btScalar(0), btScalar(1));
                }
            }
        }
        return ((p1 + d1 * s) - (p2 + d2 * t)).length();
    }

    // The parts of one side of a pair as rounded shapes; false when any part is another
    // kind of shape (or the side is not one of ours).
    // One part's rounded form, from the part's cache when it was worked out this step.
    template <typename Pose>
    static bool RoundedPart(ColliderRec& c, const btCollisionShape* shape, uint64_t step, Pose pose, Rounded& out) {
        if (c.roundedStep != step) {
            Rounded r{};
            c.roundedOk = AsRounded(shape, pose(), r);
            c.roundedP = r.p;
            c.roundedQ = r.q;
            c.roundedRadius = r.radius;
            c.roundedStep = step;
        }
        out = {c.roundedP, c.roundedQ, c.roundedRadius};
        return c.roundedOk;
    }

    bool RoundedParts(const btCollisionObject* o, std::array<std::pair<ColliderRec*, Rounded>, 4>& out,
                      size_t& n) const {
        n = 0;
        Ref r = RefOf(o);
        if (r.c != nullptr) {
            if (r.c->parked || !r.c->shape || r.c->shape.mesh) {
                return false;
            }
            out[0].first = r.c;
            n = 1;
            return RoundedPart(
                *r.c, r.c->shape.get(), steps, [o] { return o->getWorldTransform(); }, out[0].second);
        }
        if (r.b == nullptr || r.b->solids.empty() || r.b->solids.size() > out.size()) {
            return false;
        }
        const btTransform& body = o->getWorldTransform();
        for (size_t i = 0; i < r.b->solids.size(); ++i) {
            out[i].first = r.b->solids[i];
            if (!RoundedPart(
                    *r.b->solids[i], r.b->childShapes[i].get(), steps, [&] { return body * r.b->childRel[i]; },
                    out[i].second)) {
                return false;
            }
        }
        n = r.b->solids.size();
        return true;
    }

    // A pair with a trigger side whose parts are all spheres and capsules: records each
    // touching part pair for this step's events and returns true; false leaves the pair to
    // Bullet.
    bool MeasureVolumePair(const btCollisionObject* a, const btCollisionObject* b) {
        if (!RefOf(a).trigger() && !RefOf(b).trigger()) {
            return false;
        }
        std::array<std::pair<ColliderRec*, Rounded>, 4> pa;
        std::array<std::pair<ColliderRec*, Rounded>, 4> pb;
        size_t na = 0;
        size_t nb = 0;
        if (!RoundedParts(a, pa, na) || !RoundedParts(b, pb, nb)) {
            return false;
        }
        for (size_t i = 0; i < na; ++i) {
            for (size_t j = 0; j < nb; ++j) {
                const Rounded& x = pa[i].second;
                const Rounded& y = pb[j].second;
                btScalar gap = SegmentDistance(x.p, x.q, y.p, y.q) - x.radius - y.radius;
                if (gap < 0) {
                    AddStepPair(pa[i].first, pb[j].first, gap, ContactPoint{}, ContactPoint{});
                }
            }
        }
        return true;
    }

    // Bullet's hashed pair cache finds a proxy's pairs by scanning every pair, twice per
    // removed object; with hundreds of fighters' sensors and a stream of projectiles that
    // scan dominated the step. This cache keeps each proxy's partners, so a removal costs
    // the proxy's own pairs.
    class IndexedPairCache final : public btHashedOverlappingPairCache {
    public:
        btBroadphasePair* addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) override {
            int before = getNumOverlappingPairs();
            btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(a, b);
            if (pair != nullptr && getNumOverlappingPairs() > before) {
                ListOf(a).push_back(b);
                ListOf(b).push_back(a);
            }
            return pair;
        }

        void* removeOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b, btDispatcher* d) override {
            int before = getNumOverlappingPairs();
            void* info = btHashedOverlappingPairCache::removeOverlappingPair(a, b, d);
            if (getNumOverlappingPairs() < before) {
                Unlink(a, b);
                Unlink(b, a);
            }
            return info;
        }

        void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* d) override {
            auto it = partners_.find(proxy);
            if (it == partners_.end()) {
                return;
            }
            Partners node = partners_.extract(it);
            for (btBroadphaseProxy* other : node.mapped()) {
                btHashedOverlappingPairCache::removeOverlappingPair(proxy, other, d);
                Unlink(other, proxy);
            }
            node.mapped().clear();
            spare_.push_back(std::move(node));
        }

        void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* d) override {
            auto it = partners_.find(proxy);
            if (it == partners_.end()) {
                return;
            }
            for (btBroadphaseProxy* other : it->second) {
                if (btBroadphasePair* pair = findPair(proxy, other)) {
                    cleanOverlappingPair(*pair, d);
                }
            }
        }

    private:
        using List = pool::Vector<btBroadphaseProxy*>;
        using Map = std::unordered_map<btBroadphaseProxy*, List, std::hash<btBroadphaseProxy*>,
                                       std::equal_to<btBroadphaseProxy*>,
                                       pool::Allocator<std::pair<btBroadphaseProxy* const, List>>>;
        using Partners = Map::node_type;

        // A proxy's partner list; a new proxy takes the map node and list of one gone
        // before, so the shots coming and going allocate none.
        pool::Vector<btBroadphaseProxy*>& ListOf(btBroadphaseProxy* p) {
            if (auto it = partners_.find(p); it != partners_.end()) {
                return it->second;
            }
            if (spare_.empty()) {
                return partners_[p];
            }
            Partners node = std::move(spare_.back());
            spare_.pop_back();
            node.key() = p;
            return partners_.insert(std::move(node)).position->second;
        }

        void Unlink(btBroadphaseProxy* from, btBroadphaseProxy* to) {
            auto it = partners_.find(from);
            if (it == partners_.end()) {
                return;
            }
            pool::Vector<btBroadphaseProxy*>& list = it->second;
            auto at = std::find(list.begin(), list.end(), to);
            if (at != list.end()) {
                *at = list.back();
                list.pop_back();
            }
            // An empty list stays until its proxy goes, so a sensor whose pairs come and go
            // does not allocate a list each time.
        }

        Map partners_;
        pool::Vector<Partners> spare_;
    };

    // The broadphase also drops pairs whose layers never meet (sensors with sensors above
    // all), so a crowded arena does not keep a pair for every two overlapping sensors. A
    // proxy whose layers or the matrix change is refreshed before the step (RefreshProxies).
    struct PairFilter final : btOverlapFilterCallback {
        explicit PairFilter(const Impl& i) : impl(i) {}
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            return impl.ShouldCollide(static_cast<const btCollisionObject*>(p0->m_clientObject),
                                      static_cast<const btCollisionObject*>(p1->m_clientObject));
        }
        const Impl& impl;
    };

    // The nearest hit of a query does not depend on the order the broadphase hands over
    // its candidates: of equally near hits, the collider made first. Bullet reports only
    // hits nearer than the closest fraction so far, so that is kept just above a hit.
    template <typename Hits> static bool Nearer(btScalar fraction, const ColliderRec* rec, const Hits& best) {
        return best.empty() || fraction < best[0].fraction ||
               (fraction == best[0].fraction && rec->id < best[0].rec->id);
    }
    static btScalar KeepTies(btScalar fraction) { return std::nextafter(fraction, btScalar(2)); }

    // Ray casts: closest or all hits, per collider, with the layer mask and trigger rule.
    struct RayCallback final : btCollisionWorld::RayResultCallback {
        LayerMask mask;
        bool triggers;
        bool all;
        struct Hit {
            float fraction;
            ColliderRec* rec;
            btVector3 normal;
        };
        std::vector<Hit> hits;

        RayCallback(LayerMask m, bool t, bool a) : mask(m), triggers(t), all(a) {}

        bool needsCollision(btBroadphaseProxy* proxy) const override {
            Ref r = RefOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            if ((r.c == nullptr && r.b == nullptr) || r.parked()) {
                return false;
            }
            return (r.layers() & mask) != 0 && (triggers || !r.trigger());
        }

        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
            int child = r.m_localShapeInfo != nullptr ? r.m_localShapeInfo->m_triangleIndex : -1;
            ColliderRec* rec = ColliderAt(r.m_collisionObject, child);
            if (rec == nullptr || (LayerBitOf(rec->comp->gameObject()) & mask) == 0 || (!triggers && rec->trigger)) {
                return m_closestHitFraction;
            }
            btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                             : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            if (all) {
                auto it = std::find_if(hits.begin(), hits.end(), [rec](const Hit& h) { return h.rec == rec; });
                if (it == hits.end()) {
                    hits.push_back({r.m_hitFraction, rec, n});
                } else if (r.m_hitFraction < it->fraction) {
                    *it = {r.m_hitFraction, rec, n};
                }
                m_collisionObject = r.m_collisionObject;
                return m_closestHitFraction;
            }
            if (Nearer(r.m_hitFraction, rec, hits)) {
                m_closestHitFraction = KeepTies(r.m_hitFraction);
                m_collisionObject = r.m_collisionObject;
                hits.assign(1, {r.m_hitFraction, rec, n});
            }
            return m_closestHitFraction;
        }
    };

    // Sweeps: every hit along the way (continuous bodies) or the first blocking one (Move).
    struct SweepCallback final : btCollisionWorld::ConvexResultCallback {
        struct Hit {
            float fraction;
            ColliderRec* rec;
            btVector3 point;
            btVector3 normal;
        };
        const Impl& impl;
        const BodyRec* self;
        LayerMask selfLayer;
        LayerMask selfMask;
        bool staticOnly; // Move: only what does not move dynamically
        btVector3 dir;
        pool::Vector<Hit>& hits; // the world's buffer, emptied here, so a sweep allocates nothing

        SweepCallback(const Impl& i, const BodyRec* s, const ColliderRec& mover, bool staticOnly_, btVector3 d,
                      pool::Vector<Hit>& buffer)
            : impl(i), self(s), selfLayer(mover.layerBit), selfMask(mover.mask), staticOnly(staticOnly_), dir(d),
              hits(buffer) {
            hits.clear();
        }

        bool needsCollision(btBroadphaseProxy* proxy) const override {
            Ref r = RefOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            if ((r.c == nullptr && r.b == nullptr) || r.parked()) {
                return false;
            }
            if (self != nullptr && r.owner() == self) {
                return false;
            }
            if (staticOnly && (r.trigger() || r.movesDynamically())) {
                return false;
            }
            return impl.Meet(selfLayer, selfMask, r.layers(), r.masks());
        }

        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
            int child = r.m_localShapeInfo != nullptr ? r.m_localShapeInfo->m_triangleIndex : -1;
            ColliderRec* rec = ColliderAt(r.m_hitCollisionObject, child);
            if (rec == nullptr || !impl.Meet(selfLayer, selfMask, rec->layerBit, rec->mask)) {
                return m_closestHitFraction;
            }
            btVector3 n = normalInWorldSpace
                              ? r.m_hitNormalLocal
                              : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            if (n.length2() > 0) {
                n.normalize();
            }
            if (staticOnly) {
                // Touching a surface we move along or away from does not block.
                if (n.dot(dir) >= -1e-4f) {
                    return m_closestHitFraction;
                }
                if (Nearer(r.m_hitFraction, rec, hits)) {
                    m_closestHitFraction = KeepTies(r.m_hitFraction);
                    hits.assign(1, {r.m_hitFraction, rec, r.m_hitPointLocal, n});
                }
                return m_closestHitFraction;
            }
            auto it = std::find_if(hits.begin(), hits.end(), [rec](const Hit& h) { return h.rec == rec; });
            if (it == hits.end()) {
                hits.push_back({r.m_hitFraction, rec, r.m_hitPointLocal, n});
            } else if (r.m_hitFraction < it->fraction) {
                *it = {r.m_hitFraction, rec, r.m_hitPointLocal, n};
            }
            return m_closestHitFraction; // keep collecting
        }
    };

    struct OverlapCallback final : btCollisionWorld::ContactResultCallback {
        LayerMask mask;
        bool triggers;
        pool::Vector<ColliderRec*> found; // in any order, repeats included: sorted by the caller
        OverlapCallback(LayerMask m, bool t) : mask(m), triggers(t) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            Ref r = RefOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            return (r.c != nullptr || r.b != nullptr) && !r.parked() && (r.layers() & mask) != 0 &&
                   (triggers || !r.trigger());
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            if (cp.getDistance() >= 0) {
                return 0;
            }
            ColliderRec* a = ColliderAt(w0->getCollisionObject(), index0);
            ColliderRec* b = ColliderAt(w1->getCollisionObject(), index1);
            ColliderRec* rec = a != nullptr ? a : b;
            if (rec != nullptr && (rec->layerBit & mask) != 0 && (triggers || !rec->trigger)) {
                found.push_back(rec);
            }
            return 0;
        }
    };

    // Sweep and prune finds the pairs. Ray and sweep queries use bounding-volume trees
    // beside it, as Bullet's own accelerator does, but one tree per kind of collider (its
    // layers and mask), so a query walks only the trees of colliders it can meet: large
    // sensors that move every step but that no query meets cost the queries nothing.
    // Each tree's leaves are filed exactly as the single tree's were.
    class SweepAndPrune final : public btAxisSweep3 {
    public:
        // A query meets colliders on `layers`; when `selfLayer` is set, only those whose
        // mask holds it (the two halves of Meet).
        struct Query {
            LayerMask layers = kAllLayers;
            std::optional<LayerMask> selfLayer;
        };

        SweepAndPrune(const btVector3& lo, const btVector3& hi, unsigned short handles, btOverlappingPairCache* pairs)
            : btAxisSweep3(lo, hi, handles, pairs, /*disableRaycastAccelerator=*/true),
              slots_(static_cast<size_t>(handles) + 2) {}

        ~SweepAndPrune() override {
            for (Tree& t : trees_) {
                bool empty = t.tree->m_sets[0].m_leaves == 0 && t.tree->m_sets[1].m_leaves == 0;
                if (empty && SpareTrees().size() < kSpareTrees) {
                    SpareTrees().push_back(std::move(t.tree));
                }
            }
        }
        SweepAndPrune(const SweepAndPrune&) = delete;
        SweepAndPrune& operator=(const SweepAndPrune&) = delete;

        btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* user,
                                       int group, int mask, btDispatcher* d) override {
            auto* h =
                static_cast<Handle*>(btAxisSweep3::createProxy(aabbMin, aabbMax, shapeType, user, group, mask, d));
            File(*h, aabbMin, aabbMax);
            return h;
        }

        void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* d) override {
            auto* h = static_cast<Handle*>(proxy);
            Unfile(*h, d);
            btAxisSweep3::destroyProxy(proxy, d);
        }

        void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                     btDispatcher* d) override {
            btAxisSweep3::setAabb(proxy, aabbMin, aabbMax, d);
            // Filed in its tree when a query next walks that tree: the leaves of a tree
            // that no query walks cost nothing.
            auto* h = static_cast<Handle*>(proxy);
            if (int t = TreeOf(*h); t >= 0 && !std::exchange(DirtyOf(*h), true)) {
                trees_[static_cast<size_t>(t)].dirty.push_back(h);
            }
        }

        void rayTest(const btVector3& from, const btVector3& to, btBroadphaseRayCallback& cb,
                     const btVector3& aabbMin = btVector3(0, 0, 0),
                     const btVector3& aabbMax = btVector3(0, 0, 0)) override {
            for (Tree& t : trees_) {
                if (Wanted(t)) {
                    Refresh(t);
                    t.tree->rayTest(from, to, cb, aabbMin, aabbMax);
                }
            }
        }

        void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& cb) override {
            for (Tree& t : trees_) {
                if (Wanted(t)) {
                    Refresh(t);
                    t.tree->aabbTest(aabbMin, aabbMax, cb);
                }
            }
        }

        // The object's layers or mask changed: its leaf moves to the tree of its new kind,
        // with the bounds it was filed with.
        void Refile(btCollisionObject& o) {
            auto* h = static_cast<Handle*>(o.getBroadphaseHandle());
            if (h == nullptr || TreeOf(*h) < 0) {
                return;
            }
            if (KindOf(o) == trees_[static_cast<size_t>(TreeOf(*h))].kind) {
                return;
            }
            FileBounds(*h);
            const btDbvtVolume filed = static_cast<btDbvtProxy*>(h->m_dbvtProxy)->leaf->volume;
            Unfile(*h, nullptr);
            File(*h, filed.Mins(), filed.Maxs());
        }

        Query query; // set by the queries for their duration

    private:
        struct Kind {
            LayerMask layers;
            LayerMask masks;
            bool operator==(const Kind&) const = default;
        };
        struct Tree {
            Kind kind;
            std::unique_ptr<btDbvtBroadphase> tree;
            pool::Vector<Handle*> dirty; // moved since the tree was last walked, in order
        };

        // The leaves in the order their bounds changed, each to its latest bounds: what
        // filing them at every change would have left, for a tree walked every step.
        void Refresh(Tree& t) {
            for (Handle* h : t.dirty) {
                if (TreeOf(*h) >= 0 && &trees_[static_cast<size_t>(TreeOf(*h))] == &t) {
                    FileBounds(*h);
                }
            }
            t.dirty.clear();
        }
        void FileBounds(Handle& h) {
            if (std::exchange(DirtyOf(h), false)) {
                trees_[static_cast<size_t>(TreeOf(h))].tree->setAabb(h.m_dbvtProxy, h.m_aabbMin, h.m_aabbMax, nullptr);
            }
        }

        static Kind KindOf(const btCollisionObject& o) {
            Ref r = RefOf(&o);
            return {r.layers(), r.masks()};
        }
        bool Wanted(const Tree& t) const {
            return (t.kind.layers & query.layers) != 0 && (!query.selfLayer || (t.kind.masks & *query.selfLayer) != 0);
        }
        int& TreeOf(const Handle& h) { return slots_[static_cast<size_t>(h.m_uniqueId)].tree; }
        bool& DirtyOf(const Handle& h) { return slots_[static_cast<size_t>(h.m_uniqueId)].dirty; }

        void File(Handle& h, const btVector3& aabbMin, const btVector3& aabbMax) {
            Kind kind = KindOf(*static_cast<const btCollisionObject*>(h.m_clientObject));
            auto it = std::find_if(trees_.begin(), trees_.end(), [&](const Tree& t) { return t.kind == kind; });
            if (it == trees_.end()) {
                std::unique_ptr<btDbvtBroadphase> tree;
                if (!SpareTrees().empty()) {
                    tree = std::move(SpareTrees().back()); // empty: as good as new
                    SpareTrees().pop_back();
                } else {
                    tree = std::make_unique<btDbvtBroadphase>(&noPairs_);
                    tree->m_deferedcollide = true; // a query index: it keeps no pairs
                }
                trees_.push_back({kind, std::move(tree), {}});
                it = trees_.end() - 1;
            }
            h.m_dbvtProxy = it->tree->createProxy(aabbMin, aabbMax, 0, h.m_clientObject, h.m_collisionFilterGroup,
                                                  h.m_collisionFilterMask, nullptr);
            TreeOf(h) = static_cast<int>(it - trees_.begin());
        }

        void Unfile(Handle& h, btDispatcher* d) {
            if (int t = TreeOf(h); t >= 0) {
                trees_[static_cast<size_t>(t)].tree->destroyProxy(h.m_dbvtProxy, d);
                h.m_dbvtProxy = nullptr;
                TreeOf(h) = -1;
                DirtyOf(h) = false; // a list entry left behind is skipped
            }
        }

        // A world gone leaves its emptied trees to the next one made on the thread (a kind
        // first seen mid-match then costs no allocation). They share one pair cache that
        // keeps nothing.
        static constexpr size_t kSpareTrees = 64;
        static std::vector<std::unique_ptr<btDbvtBroadphase>>& SpareTrees() {
            thread_local std::vector<std::unique_ptr<btDbvtBroadphase>> spare;
            return spare;
        }
        static inline btNullPairCache noPairs_;
        std::vector<Tree> trees_;
        struct Slot {
            int tree = -1;      // index in trees_, -1: not filed
            bool dirty = false; // on its tree's dirty list
        };
        std::vector<Slot> slots_; // by handle
    };

    // Sets a query's filter on the broadphase's trees for the query's duration.
    class QueryScope {
    public:
        QueryScope(SweepAndPrune* sap, SweepAndPrune::Query q) : sap_(sap) {
            if (sap_ != nullptr) {
                sap_->query = q;
            }
        }
        ~QueryScope() {
            if (sap_ != nullptr) {
                sap_->query = {};
            }
        }
        QueryScope(const QueryScope&) = delete;
        QueryScope& operator=(const QueryScope&) = delete;

    private:
        SweepAndPrune* sap_;
    };

    // [SECTION] Impl: state -------------------------------------------------------------------

    PhysicsWorld& owner;
    World& world;

    // Bullet, in construction order (torn down in reverse).
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<IndexedPairCache> pairCache; // outlives the broadphase that uses it
    std::unique_ptr<btBroadphaseInterface> broadphase;
    SweepAndPrune* sweepAndPrune = nullptr; // the broadphase, unless it fell back to the tree
    static constexpr unsigned short kSweepHandles = 16384;
    static constexpr btScalar kSweepExtent = 2000; // beyond it, coordinates clamp (still correct)
    static constexpr btScalar kSweepHeight = 500;
    bool sweepFallback = false;
    std::unique_ptr<PairFilter> filter;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamics;

    // Records own Bullet objects inside `dynamics`, so they come after it. Bodies go first:
    // their compounds name collider records.
    // Map nodes from the per-thread lists: every shot registers and drops a record.
    template <typename R>
    using RecordMap = std::map<uint64_t, std::unique_ptr<R>, std::less<uint64_t>,
                               pool::Allocator<std::pair<const uint64_t, std::unique_ptr<R>>>>;
    RecordMap<ColliderRec> colliders;
    // See Park: the records' own map nodes, so switching a collider off and on again
    // allocates nothing.
    using ColliderNode = RecordMap<ColliderRec>::node_type;
    pool::Vector<ColliderNode> parked;
    RecordMap<BodyRec> bodies;
    pool::Vector<Collider*> belowScratch; // Register(Rigidbody&)

    pool::Vector<std::pair<PairKey, OverlapRec>> overlaps; // sorted by (trigger id, other id)
    pool::Vector<PairKey> touching;                        // solid pairs (lower id, higher id), sorted
    // Colliders whose records are forgotten at the next step: all of them, or only those
    // of the role they left (a trigger flag switch).
    IdSet forgotten;
    IdSet forgottenTriggerRole;
    IdSet forgottenSolidRole;
    pool::Vector<uint64_t> assignQueue; // colliders whose body must be looked up again
    pool::Vector<QueuedEvent> queue;
    bool dirty = false;
    bool dispatching = false;
    bool refreshAll = false;                       // the layer matrix changed
    pool::Vector<btCollisionObject*> refreshQueue; // objects whose layers changed, this step
    uint64_t steps = 0;
    bool warnedMeshBody = false;

    // Per-step scratch.
    pool::Vector<StepPair> stepPairs;
    // This step's pairs by key: open addressing over indices into stepPairs plus one (0 is
    // an empty slot); kept between steps, so a step allocates nothing once it has grown.
    std::vector<uint32_t> stepSlots = std::vector<uint32_t>(256, 0);
    // Every collider that moves with the body, with its shape and world pose.
    struct Part {
        ColliderRec* rec;
        btConvexShape* shape;
        btTransform pose;
    };
    // A hit met by one of a continuous body's colliders on its way.
    struct Found {
        ColliderRec* mover;
        SweepCallback::Hit hit;
    };
    // Scratch of the step, kept for its capacity.
    pool::Vector<SweepCallback::Hit> sweepHits;
    pool::Vector<Part> partScratch;
    pool::Vector<Found> foundScratch;
    // An overlap of this step: the key (trigger id, other id), both records, and the key
    // packed in one word for the sort while ids fit in 32 bits.
    struct NowOverlap {
        uint64_t packed;
        PairKey key;
        ColliderRec* trigger;
        ColliderRec* other;
    };
    pool::Vector<NowOverlap> nowOverlapping;
    pool::Vector<const StepPair*> nowTouching;
    pool::Vector<std::pair<PairKey, OverlapRec>> nextOverlaps;
    pool::Vector<PairKey> nextTouching;
    pool::Vector<QueuedEvent> inFlight;

    Impl(PhysicsWorld& o, World& w) : owner(o), world(w) { CreateBullet(); }

    ~Impl() {
        for (auto& [id, b] : bodies) {
            Access::rec(*b->comp) = nullptr;
            Access::physics(*b->comp) = nullptr;
        }
        for (auto& [id, c] : colliders) {
            Access::rec(*c->comp) = nullptr;
            Access::physics(*c->comp) = nullptr;
        }
        bodies.clear();
        colliders.clear();
        parked.clear();
        dynamics.reset();
        SpareSolver() = std::move(solver);
    }

    // The solver keeps nothing of a world between steps but the room of its lists, so a
    // world gone hands it to the next one made on the thread (as the storage lists'
    // blocks go to the next world's objects).
    static std::unique_ptr<btSequentialImpulseConstraintSolver>& SpareSolver() {
        thread_local std::unique_ptr<btSequentialImpulseConstraintSolver> spare;
        return spare;
    }

    void CreateBullet() {
        config = std::make_unique<btDefaultCollisionConfiguration>();
        dispatcher = std::make_unique<Dispatcher>(config.get(), *this);
        pairCache = std::make_unique<IndexedPairCache>();
        // Sweep and prune: fighters and their sensors move a little every step, and a sorted
        // endpoint list follows that for less than a bounding-volume tree re-inserting each
        // moved leaf. Its handle count is fixed, so a world beyond it falls back to the tree.
        sweepAndPrune = nullptr;
        if (sweepFallback) {
            broadphase = std::make_unique<btDbvtBroadphase>(pairCache.get());
        } else {
            auto sap = std::make_unique<SweepAndPrune>(btVector3(-kSweepExtent, -kSweepHeight, -kSweepExtent),
                                                       btVector3(kSweepExtent, kSweepHeight, kSweepExtent),
                                                       kSweepHandles, pairCache.get());
            sweepAndPrune = sap.get();
            broadphase = std::move(sap);
        }
        filter = std::make_unique<PairFilter>(*this);
        broadphase->getOverlappingPairCache()->setOverlapFilterCallback(filter.get());
        if (!solver) {
            solver = SpareSolver() ? std::move(SpareSolver()) : std::make_unique<Solver>();
            solver->reset();
        }
        dynamics = std::make_unique<DynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
        dynamics->setGravity(ToBt(owner.gravity_));
    }

    // Drops every Bullet object and the Bullet world; records stay and rebuild lazily.
    // With `keepRecords`, overlaps and contacts are kept, so a rebuild under the game's
    // feet (the broadphase swap) reports no enter or exit of its own.
    void ResetBullet(bool keepRecords = false) {
        DropParked();
        for (auto& [id, b] : bodies) {
            SaveVelocity(*b);
            b->Teardown();
            b->dirty = true;
        }
        for (auto& [id, c] : colliders) {
            c->RemoveObject();
            c->dirty = true;
        }
        dynamics.reset(); // the solver stays: its lists keep their room for the next world
        filter.reset();
        sweepAndPrune = nullptr;
        broadphase.reset();
        pairCache.reset();
        dispatcher.reset();
        config.reset();
        CreateBullet();
        if (!keepRecords) {
            overlaps.clear();
            touching.clear();
            forgotten.clear();
            forgottenTriggerRole.clear();
            forgottenSolidRole.clear();
            queue.clear();
        }
        refreshQueue.clear();
        dirty = true;
        for (auto& [id, c] : colliders) {
            assignQueue.push_back(id);
        }
    }

    // [SECTION] Impl: registration ------------------------------------------------------------

    void Register(Collider& c) {
        auto it = std::find_if(parked.begin(), parked.end(),
                               [id = c.instanceId()](const ColliderNode& n) { return n.key() == id; });
        if (it != parked.end()) {
            ColliderNode node = std::move(*it);
            *it = std::move(parked.back());
            parked.pop_back();
            Revive(c, std::move(node));
            return;
        }
        auto rec = std::make_unique<ColliderRec>();
        rec->comp = &c;
        rec->id = c.instanceId();
        rec->trigger = c.isTrigger();
        rec->layerBit = LayerBitOf(c.gameObject());
        rec->mask = c.collisionMask();
        Access::rec(c) = rec.get();
        assignQueue.push_back(rec->id);
        colliders[rec->id] = std::move(rec);
        dirty = true;
    }

    void Unregister(Collider& c) {
        ColliderRec* rec = Access::rec(c);
        if (rec == nullptr) {
            return;
        }
        ForgetPairs(rec->id, false);
        if (rec->object && !rec->inCompound && !rec->dirty) {
            Park(*rec);
            Access::rec(c) = nullptr;
            parked.push_back(colliders.extract(rec->id));
            return;
        }
        if (BodyRec* b = rec->body) {
            std::erase(b->attached, rec);
            if (rec->inCompound) {
                SaveVelocity(*b);
                b->Teardown();
                b->dirty = true;
                dirty = true;
            }
        }
        Access::rec(c) = nullptr;
        colliders.erase(rec->id);
    }

    // A standalone object switched off keeps its Bullet object until the next step: the
    // targeting spheres switch off and on to look again, and rebuilding a big sphere in a
    // crowd (its proxy and every pair) each time cost more than the rest of the step.
    void Park(ColliderRec& rec) {
        rec.parkedBodyId = 0;
        if (BodyRec* b = rec.body) {
            std::erase(b->attached, &rec);
            rec.parkedBodyId = b->id;
        }
        rec.body = nullptr;
        rec.comp = nullptr;
        rec.parked = true;
    }

    void Revive(Collider& c, ColliderNode node) {
        std::unique_ptr<ColliderRec>& rec = node.mapped();
        rec->comp = &c;
        rec->parked = false;
        Access::rec(c) = rec.get();
        if (rec->builtRevision != Access::revision(c)) {
            rec->dirty = true; // changed while off
            dirty = true;
        }
        BodyRec* nb = FindBody(c);
        if (nb != nullptr && nb->id == rec->parkedBodyId) {
            auto pos = std::lower_bound(nb->attached.begin(), nb->attached.end(), rec.get(),
                                        [](const ColliderRec* x, const ColliderRec* y) { return x->id < y->id; });
            nb->attached.insert(pos, rec.get());
            rec->body = nb;
        } else if (nb != nullptr || rec->parkedBodyId != 0) {
            assignQueue.push_back(rec->id);
            dirty = true;
        }
        colliders.insert(std::move(node));
    }

    // Objects still switched off at a step go for good.
    void DropParked() { parked.clear(); }

    void Register(Rigidbody& b) {
        auto rec = std::make_unique<BodyRec>();
        rec->comp = &b;
        rec->id = b.instanceId();
        rec->dynamic = !b.isKinematic();
        Access::rec(b) = rec.get();
        bodies[rec->id] = std::move(rec);
        dirty = true;
        // Colliders below it may now move with it.
        pool::Vector<Collider*>& below = belowScratch;
        below.clear();
        b.gameObject().GetComponentsInChildren<Collider>(below);
        for (Collider* c : below) {
            if (ColliderRec* cr = Access::rec(*c)) {
                assignQueue.push_back(cr->id);
            }
        }
    }

    void Unregister(Rigidbody& b) {
        BodyRec* rec = Access::rec(b);
        if (rec == nullptr) {
            return;
        }
        SaveVelocity(*rec);
        rec->Teardown();
        for (ColliderRec* c : rec->attached) {
            c->body = nullptr; // an ancestor's body may take it
            c->dirty = true;
            assignQueue.push_back(c->id);
        }
        Access::rec(b) = nullptr;
        bodies.erase(rec->id);
        dirty = true;
    }

    void ColliderChanged(Collider& c) {
        ColliderRec* rec = Access::rec(c);
        if (rec == nullptr) {
            return;
        }
        if (rec->trigger != c.isTrigger()) {
            // The collider leaves its old role silently: as a trigger it forgets its
            // volumes' overlaps, as a solid its contacts.
            ForgetPairs(rec->id, true);
        }
        rec->dirty = true;
        if (rec->body != nullptr) {
            rec->body->dirty = true;
        }
        dirty = true;
    }

    void BodyChanged(Rigidbody& b) {
        if (BodyRec* rec = Access::rec(b)) {
            rec->dirty = true;
            dirty = true;
        }
    }

    // Forgets overlap and contact records of a collider (silently: no exit), at the next
    // step. With `roleOnly`, only those of the role it leaves (trigger side or contacts).
    void ForgetPairs(uint64_t id, bool roleOnly) {
        ColliderRec* rec = nullptr;
        if (auto it = colliders.find(id); it != colliders.end()) {
            rec = it->second.get();
        }
        if (!roleOnly) {
            forgotten.insert(id);
        } else if (rec != nullptr && rec->trigger) {
            forgottenTriggerRole.insert(id);
        } else {
            forgottenSolidRole.insert(id);
        }
    }

    // Drops the records forgotten since the last step.
    void DropForgotten() {
        if (forgotten.empty() && forgottenTriggerRole.empty() && forgottenSolidRole.empty()) {
            return;
        }
        std::erase_if(overlaps, [this](const auto& o) {
            return forgotten.count(o.first.a) != 0 || forgotten.count(o.first.b) != 0 ||
                   forgottenTriggerRole.count(o.first.a) != 0;
        });
        std::erase_if(touching, [this](const PairKey& k) {
            return forgotten.count(k.a) != 0 || forgotten.count(k.b) != 0 || forgottenSolidRole.count(k.a) != 0 ||
                   forgottenSolidRole.count(k.b) != 0;
        });
        forgotten.clear();
        forgottenTriggerRole.clear();
        forgottenSolidRole.clear();
    }

    void SaveVelocity(BodyRec& b) {
        if (b.body) {
            Access::velocity(*b.comp) = FromBt(b.body->getLinearVelocity());
            Access::angularVelocity(*b.comp) = FromBt(b.body->getAngularVelocity());
        }
    }

    // [SECTION] Impl: building -------------------------------------------------------------------

    BodyRec* FindBody(const Collider& c) const {
        for (const GameObject* o = &c.gameObject(); o != nullptr; o = o->parent()) {
            if (Rigidbody* rb = o->GetComponent<Rigidbody>()) {
                if (BodyRec* rec = Access::rec(*rb)) {
                    return rec;
                }
            }
        }
        return nullptr;
    }

    void Flush() {
        if (!sweepFallback && colliders.size() + bodies.size() + parked.size() + 8 > kSweepHandles) {
            log::Info("Physics: more than " + std::to_string(kSweepHandles) +
                      " colliders; the broadphase moves to a bounding-volume tree");
            sweepFallback = true;
            ResetBullet(true);
        }
        if (!dirty) {
            return;
        }
        dirty = false;
        std::sort(assignQueue.begin(), assignQueue.end());
        assignQueue.erase(std::unique(assignQueue.begin(), assignQueue.end()), assignQueue.end());
        for (uint64_t id : assignQueue) {
            auto it = colliders.find(id);
            if (it == colliders.end()) {
                continue;
            }
            ColliderRec* c = it->second.get();
            BodyRec* nb = FindBody(*c->comp);
            if (nb != c->body) {
                if (c->body != nullptr) {
                    c->body->dirty = true;
                    std::erase(c->body->attached, c);
                }
                if (nb != nullptr) {
                    nb->dirty = true;
                    // Kept in id order: compounds are built in it.
                    auto pos =
                        std::lower_bound(nb->attached.begin(), nb->attached.end(), c,
                                         [](const ColliderRec* x, const ColliderRec* y) { return x->id < y->id; });
                    nb->attached.insert(pos, c);
                }
                c->body = nb;
                c->dirty = true;
            }
        }
        assignQueue.clear();
        for (auto& [id, b] : bodies) {
            if (b->dirty) {
                SaveVelocity(*b);
                b->Teardown();
            }
        }
        for (auto& [id, c] : colliders) {
            if (c->dirty) {
                BuildCollider(*c);
            }
        }
        for (auto& [id, b] : bodies) {
            if (b->dirty) {
                BuildBody(*b);
            }
        }
    }

    bool GoesInCompound(const ColliderRec& c) const {
        return c.body != nullptr && !c.comp->isTrigger() && c.comp->shape() != Collider::Shape::Mesh;
    }

    void BuildCollider(ColliderRec& c) {
        c.dirty = false;
        c.builtRevision = Access::revision(*c.comp);
        c.RemoveObject();
        c.trigger = c.comp->isTrigger();
        c.layerBit = LayerBitOf(c.comp->gameObject());
        c.mask = c.comp->collisionMask();
        if (c.body != nullptr && c.comp->shape() == Collider::Shape::Mesh && !warnedMeshBody) {
            warnedMeshBody = true;
            log::Warning("MeshCollider on '" + c.comp->gameObject().name() +
                         "' is under a rigid body; it stays static (mesh colliders never move with bodies)");
        }
        if (GoesInCompound(c)) {
            return; // built with its body
        }
        c.shape = MakeShape(*c.comp);
        if (!c.shape) {
            return;
        }
        c.object = std::make_unique<btCollisionObject>();
        c.object->setCollisionShape(c.shape.get());
        int flags = btCollisionObject::CF_STATIC_OBJECT;
        if (c.trigger) {
            flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        }
        c.object->setCollisionFlags(flags);
        c.object->setActivationState(DISABLE_DEACTIVATION);
        c.object->setUserIndex(kRefCollider);
        c.object->setUserPointer(&c);
        ShapePose(*c.comp, c.seenPos, c.seenRot);
        c.seenValid = true;
        btTransform pose = ToBt(c.seenPos, c.seenRot);
        c.object->setWorldTransform(pose);
        c.world = dynamics.get();
        dynamics->addCollisionObject(c.object.get());
    }

    static btTransform RelativePose(const Transform& body, const Collider& c) {
        btTransform b = ToBt(body.position(), body.rotation());
        return b.inverse() * ShapePose(c);
    }

    void BuildBody(BodyRec& b) {
        b.dirty = false;
        Rigidbody& rb = *b.comp;
        b.dynamic = !rb.isKinematic();
        b.layerBits = 0;
        b.maskBits = 0;
        const Transform& t = rb.transform();
        for (ColliderRec* c : b.attached) {
            if (GoesInCompound(*c)) {
                ShapeOwner shape = MakeShape(*c->comp);
                if (!shape) {
                    continue;
                }
                c->inCompound = true;
                c->childIndex = static_cast<int>(b.solids.size());
                b.solids.push_back(c);
                b.childRel.push_back(RelativePose(t, *c->comp));
                b.childShapes.push_back(std::move(shape));
                b.layerBits |= c->layerBit;
                b.maskBits |= c->mask;
            }
        }
        b.lastPos = t.position();
        b.lastRot = t.rotation();
        if (b.solids.empty()) {
            b.layerBits = LayerBitOf(rb.gameObject());
            b.maskBits = kAllLayers;
            return; // triggers only: they follow the object's transform
        }
        // A bounding tree over a few children costs more to build than it saves (every shot
        // is a body of one sphere).
        b.compound = std::make_unique<btCompoundShape>(b.solids.size() > 4, static_cast<int>(b.solids.size()));
        for (size_t i = 0; i < b.solids.size(); ++i) {
            b.compound->addChildShape(b.childRel[i], b.childShapes[i].get());
        }
        float mass = b.dynamic ? std::max(rb.mass(), 1e-3f) : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (b.dynamic) {
            b.compound->calculateLocalInertia(mass, inertia);
        }
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, b.compound.get(), inertia);
        info.m_startWorldTransform = ToBt(b.lastPos, b.lastRot);
        info.m_linearDamping = std::clamp(rb.drag(), 0.0f, 1.0f);
        info.m_angularDamping = 0.05f;
        b.body = std::make_unique<btRigidBody>(info);
        b.body->setUserIndex(kRefBody);
        b.body->setUserPointer(&b);
        b.body->setActivationState(DISABLE_DEACTIVATION);
        int flags = b.body->getCollisionFlags();
        if (!b.dynamic) {
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        }
        b.body->setCollisionFlags(flags);
        b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        ApplyConstraints(b);
        b.world = dynamics.get();
        dynamics->addRigidBody(b.body.get());
        b.body->setGravity(rb.useGravity() && b.dynamic ? ToBt(owner.gravity_) : btVector3(0, 0, 0));
        if (b.dynamic) {
            // The motion kept over the rebuild passes the constraints now in force: a body
            // switched to frozen axes must not go on moving along them (Bullet integrates a
            // velocity set directly, whatever the factors say).
            b.body->setLinearVelocity(ToBt(Access::velocity(rb)) * b.body->getLinearFactor());
            b.body->setAngularVelocity(ToBt(Access::angularVelocity(rb)) * b.body->getAngularFactor());
        }
    }

    static void ApplyConstraints(BodyRec& b) {
        uint32_t k = b.comp->constraints();
        auto axis = [k](uint32_t bit) { return (k & bit) != 0 ? 0.0f : 1.0f; };
        b.body->setLinearFactor(btVector3(axis(kFreezePositionX), axis(kFreezePositionY), axis(kFreezePositionZ)));
        b.body->setAngularFactor(btVector3(axis(kFreezeRotationX), axis(kFreezeRotationY), axis(kFreezeRotationZ)));
        // Frozen axes keep no velocity.
        b.body->setLinearVelocity(b.body->getLinearVelocity() * b.body->getLinearFactor());
        b.body->setAngularVelocity(b.body->getAngularVelocity() * b.body->getAngularFactor());
        // The gyroscopic term, w x Iw, is nought for a body that turns about one of its own
        // axes at most: a compound's inertia is that of its bounding box, so those axes are
        // its principal ones, and a spin along one is parallel to its image under I.
        int free = ((k & kFreezeRotationX) == 0) + ((k & kFreezeRotationY) == 0) + ((k & kFreezeRotationZ) == 0);
        int flags = b.body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY;
        if (free > 1) {
            flags |= BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY;
        }
        b.body->setFlags(flags);
    }

    // [SECTION] Impl: stepping ---------------------------------------------------------------------

    // Takes over poses the game wrote since the last step; sweeps continuous bodies.
    void SyncIn() {
        for (auto& [id, bp] : bodies) {
            BodyRec& b = *bp;
            const GameObject& go = b.comp->gameObject();
            Transform& t = b.comp->transform();
            Vec3 p = t.position();
            Quat q = t.rotation();
            LayerMask oldBits = b.layerBits;
            LayerMask oldMasks = b.maskBits;
            if (!b.solids.empty()) {
                b.layerBits = 0;
                b.maskBits = 0;
                for (ColliderRec* c : b.solids) {
                    c->layerBit = LayerBitOf(c->comp->gameObject());
                    c->mask = c->comp->collisionMask();
                    b.layerBits |= c->layerBit;
                    b.maskBits |= c->mask;
                }
            } else {
                b.layerBits = LayerBitOf(go);
                b.maskBits = kAllLayers;
            }
            if ((b.layerBits != oldBits || b.maskBits != oldMasks) && b.body) {
                refreshQueue.push_back(b.body.get());
                Refile(*b.body);
            }
            if (!SamePose(p, q, b.lastPos, b.lastRot)) {
                if (b.comp->continuous()) {
                    Vec3 stopped = SweepContinuous(b, b.lastPos, p);
                    if (stopped != p) {
                        t.SetPosition(stopped);
                        p = t.position();
                    }
                }
                if (b.body) {
                    btTransform pose = ToBt(p, q);
                    b.body->setWorldTransform(pose);
                    b.body->setInterpolationWorldTransform(pose);
                    b.moved = true;
                }
                b.lastPos = p;
                b.lastRot = q;
            }
            if (b.body) {
                UpdateChildPoses(b);
            }
        }
        for (auto& [id, cp] : colliders) {
            ColliderRec& c = *cp;
            LayerMask oldBit = c.layerBit;
            LayerMask oldMask = c.mask;
            c.layerBit = LayerBitOf(c.comp->gameObject());
            c.mask = c.comp->collisionMask();
            if (!c.object) {
                continue;
            }
            if (c.layerBit != oldBit || c.mask != oldMask) {
                refreshQueue.push_back(c.object.get());
                Refile(*c.object);
            }
            Vec3 seenPos;
            Quat seenRot;
            ShapePose(*c.comp, seenPos, seenRot);
            if (c.seenValid && SameBits(seenPos, seenRot, c.seenPos, c.seenRot)) {
                continue; // unchanged since the last step: so is its Bullet pose
            }
            c.seenPos = seenPos;
            c.seenRot = seenRot;
            c.seenValid = true;
            btTransform pose = ToBt(seenPos, seenRot);
            if (!(pose == c.object->getWorldTransform())) {
                c.object->setWorldTransform(pose);
                c.object->setInterpolationWorldTransform(pose);
                c.moved = true;
            }
        }
    }

    // The queries' trees file an object by its layers and mask: at once when they change,
    // so the sweeps later in this step find it where their filter looks.
    void Refile(btCollisionObject& o) {
        if (sweepAndPrune != nullptr) {
            sweepAndPrune->Refile(o);
        }
    }

    // Children on other objects may move relative to the body.
    void UpdateChildPoses(BodyRec& b) {
        bool changed = false;
        const Transform& t = b.comp->transform();
        for (size_t i = 0; i < b.solids.size(); ++i) {
            // A collider on the body's own object keeps the offset it was built with: a new
            // centre rebuilds the body, and shapes take their object's scale when built.
            if (&b.solids[i]->comp->gameObject() == &b.comp->gameObject()) {
                continue;
            }
            btTransform rel = RelativePose(t, *b.solids[i]->comp);
            if (!(rel == b.childRel[i])) {
                b.childRel[i] = rel;
                b.compound->updateChildTransform(static_cast<int>(i), rel, false);
                changed = true;
            }
        }
        if (changed) {
            b.compound->recalculateLocalAabb();
            b.moved = true;
        }
    }

    // Writes dynamic bodies' poses back to their objects.
    void SyncOut() {
        for (auto& [id, bp] : bodies) {
            BodyRec& b = *bp;
            if (!b.body || !b.dynamic) {
                continue;
            }
            const btTransform& w = b.body->getWorldTransform();
            Vec3 p = FromBt(w.getOrigin());
            bool rotates = (b.comp->constraints() & kFreezeRotation) != kFreezeRotation;
            Quat q = rotates ? NormalizeQuat(FromBt(w.getRotation())) : b.lastRot;
            if (SamePose(p, q, b.lastPos, b.lastRot)) {
                continue;
            }
            Transform& t = b.comp->transform();
            if (rotates) {
                t.SetPositionAndRotation(p, q);
            } else {
                t.SetPosition(p);
            }
            b.lastPos = t.position();
            b.lastRot = t.rotation();
        }
    }

    void PartsOf(const BodyRec& b, pool::Vector<Part>& out, bool solidsOnly) {
        out.clear();
        for (size_t i = 0; i < b.solids.size(); ++i) {
            btTransform pose = ToBt(b.comp->transform().position(), b.comp->transform().rotation()) * b.childRel[i];
            out.push_back({b.solids[i], b.childShapes[i].convexShape(), pose});
        }
        if (solidsOnly) {
            return;
        }
        for (ColliderRec* c : b.attached) {
            if (!c->inCompound && c->object && c->comp->shape() != Collider::Shape::Mesh) {
                out.push_back({c, c->shape.convexShape(), ShapePose(*c->comp)});
            }
        }
    }

    // Sweeps a continuous body's colliders from `from` to `to` (its object already at `to`):
    // records every pair met on the way for this step's events; returns where the body stops.
    Vec3 SweepContinuous(BodyRec& b, Vec3 from, Vec3 to) {
        Vec3 delta = to - from;
        float len = glm::length(delta);
        if (len <= 1e-6f) {
            return to;
        }
        pool::Vector<Part>& parts = partScratch;
        PartsOf(b, parts, false);
        pool::Vector<Found>& found = foundScratch;
        found.clear();
        float stop = 1.0f;
        for (const Part& part : parts) {
            if (part.shape == nullptr) {
                continue;
            }
            btTransform end = part.pose;
            btTransform start = part.pose;
            start.setOrigin(part.pose.getOrigin() - ToBt(delta));
            SweepCallback cb(*this, &b, *part.rec, false, ToBt(delta / len), sweepHits);
            QueryScope scope(sweepAndPrune, {part.rec->mask, part.rec->layerBit});
            dynamics->convexSweepTest(part.shape, start, end, cb, 0);
            for (const auto& h : cb.hits) {
                found.push_back({part.rec, h});
                if (!part.rec->trigger && !h.rec->trigger) {
                    stop = std::min(stop, h.fraction);
                }
            }
        }
        for (const Found& f : found) {
            if (f.hit.fraction > stop) {
                continue;
            }
            bool solidPair = !f.mover->trigger && !f.hit.rec->trigger;
            if (solidPair && f.hit.fraction != stop) {
                continue; // only the first solid struck
            }
            ContactPoint forMover{FromBt(f.hit.point), FromBt(f.hit.normal), 0.0f};
            ContactPoint forHit{FromBt(f.hit.point), -FromBt(f.hit.normal), 0.0f};
            AddStepPair(f.mover, f.hit.rec, -1e-6f, forMover, forHit);
        }
        if (stop >= 1.0f) {
            return to;
        }
        float back = std::max(0.0f, stop - kSkin / len);
        return from + delta * back;
    }

    StepPair& FindOrAddStepPair(ColliderRec* lo, ColliderRec* hi) {
        if ((stepPairs.size() + 1) * 2 > stepSlots.size()) {
            stepSlots.assign(stepSlots.size() * 2, 0);
            for (size_t j = 0; j < stepPairs.size(); ++j) {
                size_t i = SlotOf(PairKey{stepPairs[j].lo->id, stepPairs[j].hi->id});
                while (stepSlots[i] != 0) {
                    i = (i + 1) & (stepSlots.size() - 1);
                }
                stepSlots[i] = static_cast<uint32_t>(j + 1);
            }
        }
        PairKey key{lo->id, hi->id};
        for (size_t i = SlotOf(key);; i = (i + 1) & (stepSlots.size() - 1)) {
            if (stepSlots[i] == 0) {
                stepPairs.push_back(StepPair{});
                stepPairs.back().lo = lo;
                stepPairs.back().hi = hi;
                stepSlots[i] = static_cast<uint32_t>(stepPairs.size());
                return stepPairs.back();
            }
            StepPair& sp = stepPairs[stepSlots[i] - 1];
            if (sp.lo->id == key.a && sp.hi->id == key.b) {
                return sp;
            }
        }
    }
    size_t SlotOf(const PairKey& k) const { return PairKeyHash{}(k) & (stepSlots.size() - 1); }

    void AddStepPair(ColliderRec* a, ColliderRec* b, float distance, const ContactPoint& forA,
                     const ContactPoint& forB) {
        if (a == b) {
            return;
        }
        bool swap = b->id < a->id;
        ColliderRec* lo = swap ? b : a;
        ColliderRec* hi = swap ? a : b;
        StepPair& sp = FindOrAddStepPair(lo, hi);
        sp.minDistance = std::min(sp.minDistance, distance);
        if (sp.count < CollisionEvent::kMaxContacts) {
            sp.forLo[sp.count] = swap ? forB : forA;
            sp.forHi[sp.count] = swap ? forA : forB;
            ++sp.count;
        }
    }

    void CollectManifolds() {
        int n = dispatcher->getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
            int points = m->getNumContacts();
            for (int k = 0; k < points; ++k) {
                const btManifoldPoint& pt = m->getContactPoint(k);
                if (pt.getDistance() > kTouchDistance) {
                    continue;
                }
                ColliderRec* a = ColliderAt(m->getBody0(), pt.m_index0);
                ColliderRec* b = ColliderAt(m->getBody1(), pt.m_index1);
                if (a == nullptr || b == nullptr) {
                    continue;
                }
                Vec3 nB = FromBt(pt.m_normalWorldOnB);
                ContactPoint forA{FromBt(pt.m_positionWorldOnB), nB, pt.getDistance()};
                ContactPoint forB{FromBt(pt.m_positionWorldOnA), -nB, pt.getDistance()};
                AddStepPair(a, b, pt.getDistance(), forA, forB);
            }
        }
    }

    static constexpr uint64_t kWidePair = ~uint64_t{0};
    static uint64_t Packed(uint64_t a, uint64_t b) {
        return a <= 0xffffffffu && b <= 0xffffffffu ? a << 32 | b : kWidePair;
    }

    static bool OnDynamicBody(const ColliderRec& c) { return c.body != nullptr && c.body->dynamic && c.inCompound; }

    void BuildEvents() {
        nowOverlapping.clear();
        nowTouching.clear();
        for (const StepPair& sp : stepPairs) {
            if (sp.lo->body != nullptr && sp.lo->body == sp.hi->body) {
                continue;
            }
            if (!Meet(*sp.lo, *sp.hi)) {
                continue;
            }
            if (sp.lo->trigger || sp.hi->trigger) {
                if (sp.minDistance >= 0) {
                    continue;
                }
                if (sp.lo->trigger) {
                    nowOverlapping.push_back({Packed(sp.lo->id, sp.hi->id), {sp.lo->id, sp.hi->id}, sp.lo, sp.hi});
                }
                if (sp.hi->trigger) {
                    nowOverlapping.push_back({Packed(sp.hi->id, sp.lo->id), {sp.hi->id, sp.lo->id}, sp.hi, sp.lo});
                }
            } else if (OnDynamicBody(*sp.lo) || OnDynamicBody(*sp.hi)) {
                nowTouching.push_back(&sp);
            }
        }
        // Ids count up from 1, so they fit in 32 bits for a long time yet; the packed word
        // orders exactly as the key then, and compares in one step.
        bool narrow = std::all_of(nowOverlapping.begin(), nowOverlapping.end(),
                                  [](const NowOverlap& n) { return n.packed != kWidePair; });
        if (narrow) {
            std::sort(nowOverlapping.begin(), nowOverlapping.end(),
                      [](const NowOverlap& x, const NowOverlap& y) { return x.packed < y.packed; });
        } else {
            std::sort(nowOverlapping.begin(), nowOverlapping.end(),
                      [](const NowOverlap& x, const NowOverlap& y) { return x.key < y.key; });
        }
        nowOverlapping.erase(std::unique(nowOverlapping.begin(), nowOverlapping.end(),
                                         [](const NowOverlap& x, const NowOverlap& y) { return x.key == y.key; }),
                             nowOverlapping.end());

        // Merge the sorted new set with the (sorted) records: enter/stay/exit in key order.
        pool::Vector<std::pair<PairKey, OverlapRec>>& next = nextOverlaps;
        next.clear();
        auto old = overlaps.begin();
        size_t k = 0;
        // The overlaps of one trigger come together: whether it wants stay events is asked
        // once for them.
        const ColliderRec* stayAsked = nullptr;
        bool wantsStay = false;
        while (old != overlaps.end() || k < nowOverlapping.size()) {
            bool takeOld = k >= nowOverlapping.size() || (old != overlaps.end() && old->first < nowOverlapping[k].key);
            if (takeOld) {
                Queue(EventKind::Exit, old->second.trigger.get(), old->second.other.get());
                ++old;
                continue;
            }
            const NowOverlap& now = nowOverlapping[k++];
            PairKey key = now.key;
            ColliderRec* t = now.trigger;
            ColliderRec* o = now.other;
            bool existed = old != overlaps.end() && old->first == key;
            if (existed) {
                ++old;
            } else {
                Queue(EventKind::Enter, t->comp, o->comp);
            }
            if (t != stayAsked) {
                stayAsked = t;
                wantsStay = WantsStay(t->comp->gameObject());
            }
            if (wantsStay) {
                Queue(EventKind::Stay, t->comp, o->comp);
            }
            next.emplace_back(key, OverlapRec{Handle<Collider>(t->comp), Handle<Collider>(o->comp)});
        }
        overlaps.swap(next);

        std::sort(nowTouching.begin(), nowTouching.end(), [](const StepPair* x, const StepPair* y) {
            return PairKey{x->lo->id, x->hi->id} < PairKey{y->lo->id, y->hi->id};
        });
        nextTouching.clear();
        for (const StepPair* sp : nowTouching) {
            PairKey key{sp->lo->id, sp->hi->id};
            nextTouching.push_back(key);
            if (std::binary_search(touching.begin(), touching.end(), key)) {
                continue;
            }
            QueueCollision(*sp->lo, *sp->hi, sp->forLo, sp->count);
            QueueCollision(*sp->hi, *sp->lo, sp->forHi, sp->count);
        }
        touching.swap(nextTouching);
    }

    static bool WantsStay(const GameObject& o) {
        for (const auto& c : o.components()) {
            if (c->WantsTriggerStay()) {
                return true;
            }
        }
        return false;
    }

    void Queue(EventKind kind, Collider* self, Collider* other) {
        if (self == nullptr || other == nullptr) {
            return;
        }
        queue.push_back({kind,
                         Handle<Collider>(self),
                         Handle<Collider>(other),
                         {},
                         Access::epoch(*self),
                         Access::epoch(*other),
                         {}});
    }

    void QueueCollision(ColliderRec& self, ColliderRec& other,
                        const std::array<ContactPoint, CollisionEvent::kMaxContacts>& pts, size_t count) {
        QueuedEvent e{EventKind::Collision,
                      Handle<Collider>(self.comp),
                      Handle<Collider>(other.comp),
                      {},
                      Access::epoch(*self.comp),
                      Access::epoch(*other.comp),
                      {}};
        if (self.body != nullptr && &self.body->comp->gameObject() != &self.comp->gameObject()) {
            e.bodyObject = Handle<GameObject>(&self.body->comp->gameObject());
        }
        e.collision.points = pts;
        e.collision.pointCount = count;
        for (size_t i = 0; i < count; ++i) {
            e.collision.points[i].normal = Normalize(e.collision.points[i].normal);
        }
        queue.push_back(e);
    }

    static void Deliver(GameObject& target, const QueuedEvent& q, Collider& self, Collider& other) {
        TriggerEvent te{&self, &other};
        // Index loop: a callback may add components (they are not started, so skipped).
        for (size_t i = 0; i < target.components().size(); ++i) {
            Component* c = target.components()[i].get();
            if (!c->started() || !c->isActiveAndEnabled()) {
                continue;
            }
            switch (q.kind) {
            case EventKind::Enter:
                c->OnTriggerEnter(te);
                break;
            case EventKind::Stay:
                c->OnTriggerStay(te);
                break;
            case EventKind::Exit:
                c->OnTriggerExit(te);
                break;
            case EventKind::Collision: {
                CollisionEvent ce = q.collision;
                ce.self = &self;
                ce.other = &other;
                c->OnCollisionEnter(ce);
                break;
            }
            }
        }
    }

    void Dispatch() {
        pool::Vector<QueuedEvent>& events = inFlight;
        events.clear();
        events.swap(queue);
        dispatching = true;
        for (const QueuedEvent& q : events) {
            Collider* self = q.self.get();
            Collider* other = q.other.get();
            // Deactivated or destroyed since the step: dropped. Merely disabled: delivered.
            if (self == nullptr || other == nullptr || !self->gameObject().activeInHierarchy() ||
                !other->gameObject().activeInHierarchy() || Access::epoch(*self) != q.selfEpoch ||
                Access::epoch(*other) != q.otherEpoch) {
                continue;
            }
            Deliver(self->gameObject(), q, *self, *other);
            if (GameObject* bodyObject = q.bodyObject.get(); bodyObject != nullptr && bodyObject->activeInHierarchy()) {
                Deliver(*bodyObject, q, *self, *other);
            }
        }
        dispatching = false;
    }

    // Pairs the broadphase refused under the old layers must be looked at again (and pairs
    // it kept may have to go): a refreshed proxy is re-inserted and re-paired at this step.
    void RefreshProxies() {
        if (refreshAll) {
            refreshAll = false;
            refreshQueue.clear();
            btCollisionObjectArray& objects = dynamics->getCollisionObjectArray();
            for (int i = 0; i < objects.size(); ++i) {
                dynamics->refreshBroadphaseProxy(objects[i]);
            }
            return;
        }
        for (btCollisionObject* o : refreshQueue) {
            dynamics->refreshBroadphaseProxy(o);
        }
        refreshQueue.clear();
    }

    void Step(double dt) {
        DropParked();
        Flush();
        if (!stepPairs.empty()) {
            std::fill(stepSlots.begin(), stepSlots.end(), 0u);
        }
        stepPairs.clear();
        SyncIn();
        RefreshProxies();
        dynamics->stepSimulation(static_cast<btScalar>(dt), 0, static_cast<btScalar>(dt));
        SyncOut();
        CollectManifolds();
        DropForgotten();
        BuildEvents();
        ++steps;
        Dispatch();
    }

    // [SECTION] Impl: game-driven movement ---------------------------------------------------------

    Vec3 Move(Rigidbody& rb, Vec3 delta) {
        Flush();
        Transform& t = rb.transform();
        BodyRec* b = Access::rec(rb);
        if (b == nullptr || b->solids.empty() || !b->body) {
            t.Translate(delta);
            return delta;
        }
        Vec3 start = t.position();
        Quat q = t.rotation();
        Vec3 pos = start;
        Vec3 remaining = delta;
        for (int iter = 0; iter < 4; ++iter) {
            float len = glm::length(remaining);
            if (len <= 1e-6f) {
                break;
            }
            Vec3 dir = remaining / len;
            float best = 1.0f;
            btVector3 normal(0, 0, 0);
            btTransform bodyPose = ToBt(pos, q);
            for (size_t i = 0; i < b->solids.size(); ++i) {
                btTransform from = bodyPose * b->childRel[i];
                btTransform to = from;
                to.setOrigin(from.getOrigin() + ToBt(remaining));
                SweepCallback cb(*this, b, *b->solids[i], true, ToBt(dir), sweepHits);
                QueryScope scope(sweepAndPrune, {b->solids[i]->mask, b->solids[i]->layerBit});
                dynamics->convexSweepTest(b->childShapes[i].convexShape(), from, to, cb, 0);
                if (!cb.hits.empty() && cb.hits[0].fraction < best) {
                    best = cb.hits[0].fraction;
                    normal = cb.hits[0].normal;
                }
            }
            if (best >= 1.0f) {
                pos += remaining;
                break;
            }
            float advance = std::max(0.0f, best - kSkin / len);
            pos += remaining * advance;
            remaining *= (1.0f - advance);
            Vec3 n = FromBt(normal);
            remaining -= n * glm::dot(remaining, n); // slide along the surface
        }
        t.SetPosition(pos);
        b->lastPos = t.position();
        b->lastRot = t.rotation();
        btTransform pose = ToBt(b->lastPos, b->lastRot);
        b->body->setWorldTransform(pose);
        b->body->setInterpolationWorldTransform(pose);
        b->moved = true;
        return b->lastPos - start;
    }
};

// [SECTION] PhysicsWorld ----------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(World& world) : world_(world) {
    InstallBulletStorage();
    layerMasks_.fill(kAllLayers);
    impl_ = std::make_unique<Impl>(*this, world);
}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
    if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) {
        log::Warning("SetLayerCollision: layer outside 0-31 ignored");
        return;
    }
    if (GetLayerCollision(a, b) == collide) {
        return;
    }
    impl_->refreshAll = true;
    auto ua = static_cast<size_t>(a);
    auto ub = static_cast<size_t>(b);
    if (collide) {
        layerMasks_[ua] |= LayerBit(b);
        layerMasks_[ub] |= LayerBit(a);
    } else {
        layerMasks_[ua] &= ~LayerBit(b);
        layerMasks_[ub] &= ~LayerBit(a);
    }
}

bool PhysicsWorld::GetLayerCollision(int a, int b) const {
    if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) {
        return false;
    }
    return (layerMasks_[static_cast<size_t>(a)] & LayerBit(b)) != 0;
}

LayerMask PhysicsWorld::CollisionMask(int layer) const {
    return layer >= 0 && layer < kLayerCount ? layerMasks_[static_cast<size_t>(layer)] : 0;
}

void PhysicsWorld::SetGravity(Vec3 g) {
    gravity_ = g;
    impl_->dynamics->setGravity(ToBt(g));
    for (auto& [id, b] : impl_->bodies) {
        if (b->body && b->dynamic) {
            b->body->setGravity(b->comp->useGravity() ? ToBt(g) : btVector3(0, 0, 0));
        }
    }
}

namespace {
std::vector<RaycastHit> RayHits(PhysicsWorld::Impl& impl, const Ray& ray, float maxDistance, LayerMask mask,
                                TriggerQuery triggers, bool all) {
    std::vector<RaycastHit> out;
    Vec3 dir = Normalize(ray.direction);
    if (dir == Vec3(0) || !(maxDistance > 0)) {
        return out;
    }
    // Bullet needs a finite segment.
    float dist = std::isfinite(maxDistance) ? maxDistance : 1e5f;
    btVector3 from = ToBt(ray.origin);
    btVector3 to = ToBt(ray.origin + dir * dist);
    PhysicsWorld::Impl::RayCallback cb(mask, triggers == TriggerQuery::Collide, all);
    PhysicsWorld::Impl::QueryScope scope(impl.sweepAndPrune, {mask, std::nullopt});
    impl.dynamics->rayTest(from, to, cb);
    for (const auto& h : cb.hits) {
        RaycastHit hit;
        hit.distance = h.fraction * dist;
        hit.point = ray.origin + dir * hit.distance;
        hit.normal = Normalize(FromBt(h.normal));
        hit.collider = h.rec->comp;
        out.push_back(hit);
    }
    std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.collider->instanceId() < b.collider->instanceId();
    });
    return out;
}
} // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(const Ray& ray, float maxDistance, LayerMask mask,
                                                TriggerQuery triggers) {
    impl_->Flush();
    auto hits = RayHits(*impl_, ray, maxDistance, mask, triggers, false);
    if (hits.empty()) {
        return std::nullopt;
    }
    return hits.front();
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Ray& ray, float maxDistance, LayerMask mask,
                                                 TriggerQuery triggers) {
    impl_->Flush();
    return RayHits(*impl_, ray, maxDistance, mask, triggers, true);
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vec3 center, float radius, LayerMask mask, TriggerQuery triggers) {
    impl_->Flush();
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(ToBt(center, IdentityQuat()));
    Impl::OverlapCallback cb(mask, triggers == TriggerQuery::Collide);
    Impl::QueryScope scope(impl_->sweepAndPrune, {mask, std::nullopt});
    impl_->dynamics->contactTest(&probe, cb);
    std::vector<Collider*> out;
    for (ColliderRec* r : cb.found) {
        out.push_back(r->comp);
    }
    std::sort(out.begin(), out.end(), [](Collider* a, Collider* b) { return a->instanceId() < b->instanceId(); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

PhysicsStats PhysicsWorld::stats() const {
    return {impl_->colliders.size(), impl_->bodies.size(), impl_->overlaps.size(),
            static_cast<size_t>(impl_->pairCache->getNumOverlappingPairs()), impl_->steps};
}

void PhysicsWorld::FixedStep(double dt) {
    impl_->Step(dt);
}

void PhysicsWorld::SceneUnloaded(int /*sceneIndex*/) {
    impl_->ResetBullet();
}

void PhysicsWorld::Register(Collider& c) {
    impl_->Register(c);
}
void PhysicsWorld::Unregister(Collider& c) {
    impl_->Unregister(c);
}
void PhysicsWorld::ColliderChanged(Collider& c) {
    impl_->ColliderChanged(c);
}
void PhysicsWorld::Register(Rigidbody& b) {
    impl_->Register(b);
}
void PhysicsWorld::Unregister(Rigidbody& b) {
    impl_->Unregister(b);
}
void PhysicsWorld::BodyChanged(Rigidbody& b) {
    impl_->BodyChanged(b);
}
Vec3 PhysicsWorld::MoveBody(Rigidbody& b, Vec3 delta) {
    return impl_->Move(b, delta);
}

Vec3 PhysicsWorld::BodyVelocity(const Rigidbody& b, bool angular) const {
    impl_->Flush();
    BodyRec* rec = Access::rec(b);
    if (rec != nullptr && rec->body) {
        return FromBt(angular ? rec->body->getAngularVelocity() : rec->body->getLinearVelocity());
    }
    auto& rb = const_cast<Rigidbody&>(b);
    return angular ? Access::angularVelocity(rb) : Access::velocity(rb);
}

void PhysicsWorld::SetBodyVelocity(Rigidbody& b, Vec3 v, bool angular) {
    impl_->Flush();
    (angular ? Access::angularVelocity(b) : Access::velocity(b)) = v;
    BodyRec* rec = Access::rec(b);
    if (rec != nullptr && rec->body && rec->dynamic) {
        if (angular) {
            rec->body->setAngularVelocity(ToBt(v) * rec->body->getAngularFactor());
        } else {
            rec->body->setLinearVelocity(ToBt(v) * rec->body->getLinearFactor());
        }
    }
}

void PhysicsWorld::BodyImpulse(Rigidbody& b, Vec3 impulse) {
    impl_->Flush();
    BodyRec* rec = Access::rec(b);
    if (rec != nullptr && rec->body && rec->dynamic) {
        rec->body->applyCentralImpulse(ToBt(impulse));
    }
}

PhysicsWorld& InstallPhysics(World& world) {
    if (PhysicsWorld* existing = world.GetSystem<PhysicsWorld>()) {
        return *existing;
    }
    return world.AddSystem<PhysicsWorld>(world);
}

} // namespace cagebreak
