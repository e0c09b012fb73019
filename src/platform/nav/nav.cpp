// Navigation on Recast (mesh build) and Detour (queries, crowd).

#include "platform/nav/nav.h"

#include "platform/core/fnv.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/nav/nav_cache.h"
#include "platform/physics/physics.h"

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace cagebreak {

namespace {

// Owners for Recast and Detour objects, freed through their own functions.
template <typename T, void (*Free)(T*)> struct Freer {
    // The freeing function is a template argument, so the deleter holds no state and an Owned
    // pointer needs no function pointer beside it.
    void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)> using Owned = std::unique_ptr<T, Freer<T, Free>>;

using NavMeshPtr = Owned<dtNavMesh, dtFreeNavMesh>;
using QueryPtr = Owned<dtNavMeshQuery, dtFreeNavMeshQuery>;
using CrowdPtr = Owned<dtCrowd, dtFreeCrowd>;
using HeightfieldPtr = Owned<rcHeightfield, rcFreeHeightField>;
using CompactPtr = Owned<rcCompactHeightfield, rcFreeCompactHeightfield>;
using ContoursPtr = Owned<rcContourSet, rcFreeContourSet>;
using PolyMeshPtr = Owned<rcPolyMesh, rcFreePolyMesh>;
using DetailPtr = Owned<rcPolyMeshDetail, rcFreePolyMeshDetail>;

// Build sets this on walkable polygons. A default dtQueryFilter accepts polygons with at least one
// flag set, so a polygon with flags 0 is invisible to searches.
constexpr unsigned short kWalkFlag = 1;
// Most polygons a search can return. A longer route is cut off at its start-side part:
// AgentSetDestination then treats it as partial, and StraightPath reports no path.
constexpr int kMaxPath = 256;
// Most corners StraightLength measures before it closes the rest with a straight line.
constexpr int kMaxStraight = 32;

// Input triangles in world space with a Recast area each.
struct Geometry {
    std::vector<float> verts;
    std::vector<int> tris;
    // One entry per triangle, so its size is the triangle count that Build reports and hands to
    // Recast.
    std::vector<unsigned char> areas;

    // Returns the index of the vertex just added: with nine floats stored, 9 / 3 - 1 is 2.
    int Vertex(Vec3 v) {
        verts.insert(verts.end(), {v.x, v.y, v.z});
        return static_cast<int>(verts.size() / 3 - 1);
    }
    Vec3 At(int i) const {
        auto k = static_cast<size_t>(i) * 3;
        return {verts[k], verts[k + 1], verts[k + 2]};
    }
    // Recast reads the normal as cross(b - a, c - a); `outward` fixes the winding.
    void Triangle(int a, int b, int c, unsigned char walkableArea, float walkableCos, const Vec3* outwardFrom) {
        Vec3 n = glm::cross(At(b) - At(a), At(c) - At(a));
        // With a reference point the triangle is turned to face away from it; without one it is
        // turned to face up.
        bool flip = outwardFrom != nullptr ? glm::dot(n, (At(a) + At(b) + At(c)) / 3.0f - *outwardFrom) < 0 : n.y < 0;
        if (flip) {
            std::swap(b, c);
            // Swapping b and c reverses the cross product, so negating n saves computing it again.
            n = -n;
        }
        float len = glm::length(n);
        // The length test keeps a degenerate triangle from dividing by zero. For a 45 degree limit
        // walkableCos is about 0.707, so a normal with n.y / len of 0.9 passes and a vertical
        // wall, at 0, does not.
        bool walkable = walkableArea != RC_NULL_AREA && len > 0 && n.y / len >= walkableCos;
        tris.insert(tris.end(), {a, b, c});
        // An unwalkable triangle is still kept: Recast rasterizes it as solid, so it blocks the
        // ground it covers.
        areas.push_back(walkable ? walkableArea : RC_NULL_AREA);
    }
};

// Adds the box as eight transformed corners and twelve triangles. Corners go through the whole
// transform, so a rotated box keeps its true shape and a tilted top is judged by its real slope.
void AddBox(Geometry& g, const Transform& t, Vec3 center, Vec3 size, unsigned char area, float walkableCos) {
    int base = static_cast<int>(g.verts.size() / 3);
    for (int i = 0; i < 8; ++i) {
        // Bit 0 of i picks the x side, bit 1 y and bit 2 z: corner 5 is (0.5, -0.5, 0.5). kQuads
        // relies on this numbering.
        Vec3 s((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
        g.Vertex(t.TransformPoint(center + s * size));
    }
    // A box is convex, so facing away from its centre is facing outward. This lets the quads below
    // be listed without a consistent winding.
    Vec3 mid = t.TransformPoint(center);
    // Each row goes round the edge of one face, so that cutting it along its first and third
    // corners gives two triangles that cover it.
    static constexpr int kQuads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                         {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    for (const auto& q : kQuads) {
        g.Triangle(base + q[0], base + q[1], base + q[2], area, walkableCos, &mid);
        g.Triangle(base + q[0], base + q[2], base + q[3], area, walkableCos, &mid);
    }
}

// Appends one collider's surface to `g`. Spheres and capsules go in as the boxes that enclose
// them, so the mesh keeps somewhat further from them than their round shape needs.
void AddCollider(Geometry& g, const Collider& c, unsigned char area, float walkableCos) {
    const Transform& t = c.gameObject().transform();
    switch (c.shape()) {
    case Collider::Shape::Box:
        AddBox(g, t, c.center(), static_cast<const BoxCollider&>(c).size(), area, walkableCos);
        break;
    case Collider::Shape::Sphere: {
        float d = 2 * static_cast<const SphereCollider&>(c).radius();
        AddBox(g, t, c.center(), Vec3(d), area, walkableCos);
        break;
    }
    case Collider::Shape::Capsule: {
        const auto& cap = static_cast<const CapsuleCollider&>(c);
        // The box stands along the collider's local y: radius 0.4 and height 1.8 give 0.8 x 1.8 x
        // 0.8.
        AddBox(g, t, c.center(), Vec3(2 * cap.radius(), cap.height(), 2 * cap.radius()), area, walkableCos);
        break;
    }
    case Collider::Shape::Mesh: {
        const TriangleMesh* m = static_cast<const MeshCollider&>(c).mesh().get();
        if (m == nullptr) {
            break;
        }
        // The mesh's indices start at 0, but its vertices land after those already in `g`, so each
        // index is shifted by this base.
        int base = static_cast<int>(g.verts.size() / 3);
        for (Vec3 v : m->vertices) {
            g.Vertex(t.TransformPoint(v));
        }
        // Leftover indices that do not make a whole triangle are ignored: seven indices give two
        // triangles.
        for (size_t i = 0; i + 2 < m->indices.size(); i += 3) {
            // An index past the vertex list would make Geometry read outside its own array, so
            // that triangle is skipped and the rest are kept.
            if (m->indices[i] >= m->vertices.size() || m->indices[i + 1] >= m->vertices.size() ||
                m->indices[i + 2] >= m->vertices.size()) {
                continue;
            }
            // Floors may come in either winding: read them from above.
            g.Triangle(base + static_cast<int>(m->indices[i]), base + static_cast<int>(m->indices[i + 1]),
                       base + static_cast<int>(m->indices[i + 2]), area, walkableCos, nullptr);
        }
        break;
    }
    }
}

// Whether an object is, or will be once its scene's creation hooks run, active.
bool WillBeActive(const GameObject& o) {
    // Reads each object's own flag up to the root; one inactive ancestor is enough to rule it out.
    for (const GameObject* p = &o; p != nullptr; p = p->parent()) {
        if (!p->activeSelf()) {
            return false;
        }
    }
    return true;
}

void Copy(float* out, Vec3 v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
Vec3 ToVec(const float* v) {
    return {v[0], v[1], v[2]};
}

} // namespace

struct NavSystem::Impl {
    // The crowd and the query refer to the mesh, so they are declared after it.
    NavMeshPtr mesh;
    QueryPtr query;
    CrowdPtr crowd;
    // The size of the last crowd made. Clear leaves it alone, so a crowd that had to grow keeps
    // its larger size after a rebuild.
    int capacity = 0;
    dtQueryFilter filter;

    // Releases users of the mesh before the mesh itself. Agents still hold indices into the old
    // crowd afterwards, so the caller must reset them, as SceneUnloaded and RecreateCrowd do.
    void Clear() {
        crowd.reset();
        query.reset();
        mesh.reset();
    }
};

// --- NavAgent ------------------------------------------------------------------------------

void NavAgent::SetSpeed(float speed) {
    // Zero is a valid speed and means standing still; see UpdateFlags and Navigation. The setters
    // only mark the change, and Navigation passes it to the crowd before its next step.
    speed_ = std::max(speed, 0.0f);
    paramsDirty_ = true;
}
void NavAgent::SetAcceleration(float acceleration) {
    acceleration_ = std::max(acceleration, 0.0f);
    paramsDirty_ = true;
}
void NavAgent::SetRadius(float radius) {
    // Kept above zero because ParamsOf derives the agent's query ranges from the radius.
    radius_ = std::max(radius, 0.01f);
    paramsDirty_ = true;
}
void NavAgent::SetHeight(float height) {
    height_ = std::max(height, 0.01f);
    paramsDirty_ = true;
}
void NavAgent::SetStoppingDistance(float distance) {
    // The small minimum lets the arrival test succeed despite rounding. The crowd does not use
    // this value, so paramsDirty_ stays as it is.
    stoppingDistance_ = std::max(distance, 1e-3f);
}

bool NavAgent::SetDestination(Vec3 target) {
    return nav_ != nullptr && nav_->AgentSetDestination(*this, target);
}

void NavAgent::ResetPath() {
    if (nav_ != nullptr) {
        nav_->AgentResetPath(*this);
    }
}

float NavAgent::remainingDistance() const {
    return nav_ != nullptr ? nav_->AgentRemaining(*this) : 0.0f;
}

Vec3 NavAgent::velocity() const {
    return nav_ != nullptr ? nav_->AgentVelocity(*this) : Vec3(0);
}

// Gives up the agent's crowd slot and path, then places it afresh at the mesh point nearest to
// `position`. Returns false if there is none in reach; the agent is then off the mesh and its
// transform is not moved.
bool NavAgent::Warp(Vec3 position) {
    if (nav_ == nullptr) {
        return false;
    }
    if (index_ >= 0 && nav_->impl_->crowd) {
        nav_->impl_->crowd->removeAgent(index_);
        index_ = -1;
    }
    // Must come before PlaceAgent, which sets destination_ to the new position only for an agent
    // without a path.
    hasPath_ = false;
    partial_ = false;
    arrived_ = false;
    return nav_->PlaceAgent(*this, position, true);
}

void NavAgent::OnEnable() {
    NavSystem* nav = world().GetSystem<NavSystem>();
    // nav_ stays null here, so later calls on the agent do nothing or return false or zero.
    if (nav == nullptr) {
        log::Warning("NavAgent on '" + gameObject().name() + "' in a world without navigation (InstallNavigation)");
        return;
    }
    nav->AddAgent(*this);
}

void NavAgent::OnDisable() {
    if (nav_ != nullptr) {
        nav_->RemoveAgent(*this);
    }
}

// --- NavSystem -----------------------------------------------------------------------------

NavSystem::NavSystem(World& world, NavMeshSettings settings)
    : world_(world), settings_(settings), impl_(std::make_unique<Impl>()) {}

// Agents can outlive the system. With nav_ cleared, their later OnDisable and queries no longer
// reach it.
NavSystem::~NavSystem() {
    for (NavAgent* a : agents_) {
        a->nav_ = nullptr;
        a->index_ = -1;
    }
}

// Also false after a failed build, since Build drops the old mesh before it makes the new one.
bool NavSystem::hasNavMesh() const {
    return impl_->mesh != nullptr;
}

NavBuildStats NavSystem::Rebuild() {
    return Build(false);
}

// Passes true so that Build judges objects by their own flags up the parent chain, because the
// scene's creation hooks have yet to run.
void NavSystem::SceneBuilt(int /*sceneIndex*/) {
    Build(true);
}

// The agents stay registered without a crowd slot; the next build places them again through
// RecreateCrowd.
void NavSystem::SceneUnloaded(int /*sceneIndex*/) {
    impl_->Clear();
    for (NavAgent* a : agents_) {
        a->index_ = -1;
    }
}

namespace {
// Meshes built in this process, by their whole input: every match of an arena builds the
// same mesh from the same geometry, so a later one takes a copy of the Detour data
// instead of running Recast again (the same bytes, so the same mesh and queries).
class BuiltMeshes {
public:
    // Holds the complete input beside the result, so Find compares real contents and cannot be
    // misled by a hash collision.
    struct Entry {
        std::vector<float> verts;
        std::vector<int> tris;
        std::vector<unsigned char> areas;
        std::array<float, 6> settings{};
        std::vector<unsigned char> data; // as dtCreateNavMeshData made it
        int polygons = 0;
        int vertices = 0;
    };

    // One cache shared by every NavSystem in the process, which is why its methods lock.
    static BuiltMeshes& Process() {
        static BuiltMeshes cache;
        return cache;
    }

    std::shared_ptr<const Entry> Find(const Geometry& g, const std::array<float, 6>& settings) {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            // The short settings are compared first and the long vertex list last. Floats must
            // match exactly, so the slightest change in a position leads to a new build.
            if (e->settings == settings && e->areas == g.areas && e->tris == g.tris && e->verts == g.verts) {
                return e;
            }
        }
        return nullptr;
    }

    void Add(std::shared_ptr<const Entry> e) {
        std::lock_guard lock(mutex_);
        // Drops the entry added first, however recently it was used: a fifth mesh pushes out the
        // first. A caller that already holds that entry keeps it alive through its shared_ptr.
        if (entries_.size() >= kKept) {
            entries_.erase(entries_.begin()); // the oldest
        }
        entries_.push_back(std::move(e));
    }

private:
    static constexpr size_t kKept = 4; // arenas and test scenes of one run
    std::mutex mutex_;
    std::vector<std::shared_ptr<const Entry>> entries_;
};

// The settings that shape the mesh. Both caches use them as part of their key, so a new setting
// that affects the mesh must be added here, or an old mesh would be taken for the new one.
std::array<float, 6> BuildSettings(const NavMeshSettings& s) {
    return {s.cellSize, s.cellHeight, s.agentHeight, s.agentRadius, s.agentMaxClimb, s.agentMaxSlopeDegrees};
}

// Recast's settings that do not come from NavMeshSettings.
struct Recipe {
    float maxEdgeLen = 12.0f; // units
    // Measured in cells, unlike maxEdgeLen: how far a simplified contour may stray from the raw
    // one.
    float maxSimplificationError = 1.3f;
    // Areas are counted in cells. Isolated regions under 64 cells are dropped, which with cells of
    // 0.25 is 4 square units.
    int minRegionArea = 8 * 8;
    int mergeRegionArea = 20 * 20;
    // Six is the most vertices Detour allows in a polygon by default.
    int maxVertsPerPoly = 6;
    float detailSampleCells = 6.0f;
};
// Fixed at compile time, so the cache inside the process need not compare it; DiskKey hashes it
// because files can outlast a change here.
constexpr Recipe kRecipe{};

// The key of a build on disk: everything it reads, and the formats it writes.
uint64_t DiskKey(const Geometry& g, const std::array<float, 6>& settings) {
    // Changing this text gives every build a new key, so files written earlier are no longer
    // found. That is the way to retire them when the build steps change but none of the hashed
    // values do.
    uint64_t h = Fnv1a("navmesh 1");
    const int version = DT_NAVMESH_VERSION;
    h = Fnv1a(&version, sizeof version, h);
    h = Fnv1a(settings.data(), sizeof(float) * settings.size(), h);
    const float recipe[] = {kRecipe.maxEdgeLen,
                            kRecipe.maxSimplificationError,
                            static_cast<float>(kRecipe.minRegionArea),
                            static_cast<float>(kRecipe.mergeRegionArea),
                            static_cast<float>(kRecipe.maxVertsPerPoly),
                            kRecipe.detailSampleCells};
    h = Fnv1a(recipe, sizeof recipe, h);
    // The lengths go in before the contents, so that the same bytes split differently between the
    // three arrays do not hash alike.
    for (uint64_t n : {uint64_t{g.verts.size()}, uint64_t{g.tris.size()}, uint64_t{g.areas.size()}}) {
        h = Fnv1a(&n, sizeof n, h);
    }
    h = Fnv1a(g.verts.data(), sizeof(float) * g.verts.size(), h);
    h = Fnv1a(g.tris.data(), sizeof(int) * g.tris.size(), h);
    return Fnv1a(g.areas.data(), g.areas.size(), h);
}
} // namespace

// The Detour mesh and query over `data` (a dtAlloc'ed block the mesh takes over).
bool NavSystem::UseMeshData(unsigned char* data, int dataSize) {
    NavMeshPtr mesh(dtAllocNavMesh());
    // DT_TILE_FREE_DATA makes the mesh free the block later with dtFree. When init fails the mesh
    // has not taken it, so it is freed here.
    if (!mesh || dtStatusFailed(mesh->init(data, dataSize, DT_TILE_FREE_DATA))) {
        dtFree(data);
        return false;
    }
    QueryPtr query(dtAllocNavMeshQuery());
    // The number of search nodes. A search that uses them all ends with the best route so far,
    // marked partial. If this init fails, `mesh` frees the data as it goes out of scope.
    if (!query || dtStatusFailed(query->init(mesh.get(), 4096))) {
        return false;
    }
    // Stored only once both parts work, so a mesh is not left without its query. Moving the owner
    // does not move the mesh, and the query's pointer to it stays good.
    impl_->mesh = std::move(mesh);
    impl_->query = std::move(query);
    return true;
}

// Gathers the geometry under the NavSources, then takes the first result available: an earlier
// build in this process, a file in the cache directory, or a full Recast run. Each way out ends in
// RecreateCrowd, so agents match whatever mesh there now is.
NavBuildStats NavSystem::Build(bool sceneBuild) {
    auto started = std::chrono::steady_clock::now();
    NavBuildStats stats;
    const NavMeshSettings& s = settings_;
    // The slope limit as the least upward part of a unit normal, which is what Geometry::Triangle
    // compares.
    float walkableCos = std::cos(glm::radians(s.agentMaxSlopeDegrees));

    Geometry g;
    const std::vector<NavSource*> sources = world_.FindObjectsOfType<NavSource>(true);
    for (NavSource* src : sources) {
        const GameObject& o = src->gameObject();
        if (!src->enabled() || !(sceneBuild ? WillBeActive(o) : o.activeInHierarchy())) {
            continue;
        }
        std::vector<Collider*> colliders;
        o.GetComponentsInChildren<Collider>(colliders, true);
        // Sources of another kind than Walkable still add their triangles, as obstacles nobody can
        // walk on.
        unsigned char area = src->kind() == NavSource::Kind::Walkable ? RC_WALKABLE_AREA : RC_NULL_AREA;
        for (const Collider* c : colliders) {
            bool active = sceneBuild ? WillBeActive(c->gameObject()) : c->gameObject().activeInHierarchy();
            // Triggers are not solid, so they neither carry nor block an agent.
            if (active && c->enabled() && !c->isTrigger()) {
                AddCollider(g, *c, area, walkableCos);
            }
        }
    }
    // Counted before the early returns so that a failed build still reports its input.
    stats.triangles = static_cast<int>(g.areas.size());

    impl_->Clear();
    // Common exit for failures. The old mesh is already gone, and a capacity of 0 leaves the
    // agents without a crowd until a later build succeeds.
    auto fail = [&](const char* what) {
        log::Error(std::string("Navigation mesh build failed: ") + what);
        lastBuild_ = stats;
        RecreateCrowd(0);
        return stats;
    };
    if (g.tris.empty()) {
        // A scene without sources (a menu) needs no mesh; sources that give nothing are a fault.
        if (!sources.empty() || !agents_.empty()) {
            log::Warning("Navigation mesh: no NavSource geometry in the scene; agents stay off the mesh");
        }
        lastBuild_ = stats;
        RecreateCrowd(0);
        return stats;
    }

    const std::array<float, 6> settings = BuildSettings(s);
    // The mesh is in use: the figures, the log line and a crowd on it. `how` names where
    // the mesh came from when it was not built here.
    auto done = [&](int polygons, int vertices, const char* how) {
        stats.ok = true;
        stats.polygons = polygons;
        stats.vertices = vertices;
        stats.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        char line[192];
        const std::string from = how != nullptr ? std::string(" (") + how + ")" : "";
        std::snprintf(line, sizeof line, "Navigation mesh built in %.1f ms%s: %d polygons from %d triangles",
                      stats.milliseconds, from.c_str(), stats.polygons, stats.triangles);
        log::Info(line);
        lastBuild_ = stats;
        // Keeps a crowd that has grown: with a capacity of 64 and maxAgents at 32, the new one
        // gets 64 places.
        RecreateCrowd(std::max(impl_->capacity, s.maxAgents));
        return stats;
    };
    // A mesh made before from this input: a copy of its Detour data.
    auto adopt = [&](const BuiltMeshes::Entry& built, const char* how) {
        // A fresh block each time, because the mesh writes its links into the data and later frees
        // it. It must come from dtAlloc to match that dtFree, and the entry's own bytes stay as
        // they were for the next use.
        auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<int>(built.data.size()), DT_ALLOC_PERM));
        if (data == nullptr) {
            return fail("Detour data");
        }
        std::memcpy(data, built.data.data(), built.data.size());
        if (!UseMeshData(data, static_cast<int>(built.data.size()))) {
            return fail("Detour mesh");
        }
        return done(built.polygons, built.vertices, how);
    };
    if (std::shared_ptr<const BuiltMeshes::Entry> built = BuiltMeshes::Process().Find(g, settings)) {
        return adopt(*built, "a copy of an earlier build");
    }
    std::string cachePath;
    uint64_t diskKey = 0;
    if (!s.cacheDir.empty()) {
        diskKey = DiskKey(g, settings);
        char name[40];
        // The key is padded to 16 hex digits, so the name is 29 characters long and fits the
        // buffer.
        std::snprintf(name, sizeof name, "/navmesh-%016llx.bin", static_cast<unsigned long long>(diskKey));
        cachePath = s.cacheDir + name;
        if (std::optional<std::vector<unsigned char>> data = nav_cache::Read(cachePath, diskKey)) {
            auto entry = std::make_shared<BuiltMeshes::Entry>();
            dtMeshHeader header{};
            // Detour's data begins with its header, which supplies the counts for the statistics.
            // They equal those of the first build, since Build adds no off-mesh connections.
            std::memcpy(&header, data->data(), sizeof header);
            entry->polygons = header.polyCount;
            entry->vertices = header.vertCount;
            entry->data = std::move(*data);
            entry->verts = g.verts;
            entry->tris = g.tris;
            entry->areas = g.areas;
            entry->settings = settings;
            // Remembered in memory as well, so the next build from this input does not go to the
            // disk.
            BuiltMeshes::Process().Add(entry);
            return adopt(*entry, "read from the cache");
        }
    }

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlopeDegrees;
    // Recast wants these in cells. Height and radius round up and climb rounds down, so rounding
    // does not let an agent through where it would not fit. With cells 0.3 high, a height of 2
    // becomes 7 cells and a climb of 0.4 becomes 1.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    // From units to cells: 12 units at a cell size of 0.25 are 48 cells.
    cfg.maxEdgeLen = static_cast<int>(kRecipe.maxEdgeLen / cfg.cs);
    cfg.maxSimplificationError = kRecipe.maxSimplificationError;
    cfg.minRegionArea = kRecipe.minRegionArea;
    cfg.mergeRegionArea = kRecipe.mergeRegionArea;
    cfg.maxVertsPerPoly = kRecipe.maxVertsPerPoly;
    // Unlike the edge length, the detail distances are in world units: six cells of 0.25 are 1.5.
    cfg.detailSampleDist = kRecipe.detailSampleCells * cfg.cs;
    cfg.detailSampleMaxError = cfg.ch;
    int nverts = static_cast<int>(g.verts.size() / 3);
    int ntris = static_cast<int>(g.areas.size());
    // The bounds cover every vertex gathered, obstacles included, and with the cell size they set
    // the grid's width and depth.
    rcCalcBounds(g.verts.data(), nverts, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

    // False turns off Recast's own logging and timers, so the messages from `fail` are what
    // reports a broken step.
    rcContext ctx(false);
    HeightfieldPtr solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        return fail("heightfield");
    }
    if (!rcRasterizeTriangles(&ctx, g.verts.data(), nverts, g.tris.data(), g.areas.data(), ntris, *solid,
                              cfg.walkableClimb)) {
        return fail("rasterize");
    }
    // The order matters. The first filter can make low obstacles such as kerbs walkable; the next
    // two then take away ledges and places without headroom, including any just added.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
    CompactPtr chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) {
        return fail("compact heightfield");
    }
    // The compact heightfield now holds what the later steps need, so the larger one is freed
    // early.
    solid.reset();
    // Eroding by the agent's radius first keeps the mesh that far from walls, so a path may run
    // along its edge. The regions are grown from the distance field and need it built before them.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
        !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
        return fail("regions");
    }
    ContoursPtr cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) {
        return fail("contours");
    }
    PolyMeshPtr pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) {
        return fail("polygon mesh");
    }
    DetailPtr dmesh(rcAllocPolyMeshDetail());
    // Adds height detail to the flat polygons by sampling the compact heightfield, which therefore
    // has to live until here.
    if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) {
        return fail("detail mesh");
    }
    if (pmesh->npolys == 0) {
        return fail("no walkable area");
    }
    for (int i = 0; i < pmesh->npolys; ++i) {
        // Recast leaves the flags at zero, and without this step the query filter would reject
        // every polygon.
        pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;
    }

    dtNavMeshCreateParams params{};
    params.verts = pmesh->verts;
    params.vertCount = pmesh->nverts;
    params.polys = pmesh->polys;
    params.polyAreas = pmesh->areas;
    params.polyFlags = pmesh->flags;
    params.polyCount = pmesh->npolys;
    params.nvp = pmesh->nvp;
    params.detailMeshes = dmesh->meshes;
    params.detailVerts = dmesh->verts;
    params.detailVertsCount = dmesh->nverts;
    params.detailTris = dmesh->tris;
    params.detailTriCount = dmesh->ntris;
    // The agent's sizes go to Detour in world units, not in the cell counts that cfg holds.
    params.walkableHeight = s.agentHeight;
    params.walkableRadius = s.agentRadius;
    params.walkableClimb = s.agentMaxClimb;
    rcVcopy(params.bmin, pmesh->bmin);
    rcVcopy(params.bmax, pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int dataSize = 0;
    if (!dtCreateNavMeshData(&params, &data, &dataSize)) {
        return fail("Detour data");
    }
    auto entry = std::make_shared<BuiltMeshes::Entry>();
    // Copied before UseMeshData, which hands the block to the mesh to modify and, on failure,
    // frees it.
    entry->data.assign(data, data + dataSize);
    if (!UseMeshData(data, dataSize)) {
        return fail("Detour mesh");
    }
    entry->verts = std::move(g.verts);
    entry->tris = std::move(g.tris);
    entry->areas = std::move(g.areas);
    entry->settings = settings;
    entry->polygons = pmesh->npolys;
    entry->vertices = pmesh->nverts;
    if (!cachePath.empty()) {
        // Written only after Detour has accepted the data, so a build that failed leaves no file.
        nav_cache::Write(cachePath, diskKey, entry->data);
    }
    BuiltMeshes::Process().Add(std::move(entry));

    return done(pmesh->npolys, pmesh->nverts, nullptr);
}

namespace {
// What the crowd does for an agent in one update. A stopped agent's desired velocity is
// scaled to its speed, nought, whatever turns, neighbours and avoidance would make of it,
// and a corridor it stands on needs no shortcuts yet: all of it is skipped (fighters stand
// still to shoot, and avoidance is most of an agent's update). It still keeps its corridor
// and is pushed by the others. A moving agent looks for a shortcut along its corridor
// every fourth update (`tick` staggers the agents), not at every one.
unsigned char UpdateFlags(float speed, uint64_t tick) {
    if (speed <= 0) {
        return 0;
    }
    unsigned char flags =
        DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION | DT_CROWD_OPTIMIZE_TOPO;
    return tick % 4 == 0 ? flags | DT_CROWD_OPTIMIZE_VIS : flags;
}

dtCrowdAgentParams ParamsOf(const NavAgent& a) {
    dtCrowdAgentParams p{};
    p.radius = a.radius();
    p.height = a.height();
    p.maxAcceleration = a.acceleration();
    p.maxSpeed = a.speed();
    // Both ranges follow the agent's size: a radius of 0.5 looks 6 units around for neighbours and
    // 15 units along the path for shortcuts.
    p.collisionQueryRange = a.radius() * 12.0f;
    p.pathOptimizationRange = a.radius() * 30.0f;
    // A starting value; Navigation sets the flags again before each crowd step.
    p.updateFlags = UpdateFlags(p.maxSpeed, 0);
    // Slot 0 holds the lighter avoidance pattern that RecreateCrowd sets.
    p.obstacleAvoidanceType = 0;
    p.separationWeight = 2.0f;
    // The crowd's own filter 0, a separate object from Impl::filter. Both are left at their
    // defaults; a change to one must be made to the other, or planning here and steering there
    // would disagree.
    p.queryFilterType = 0;
    return p;
}

// Length of the straight path along `path`; a truncated one is completed in a line.
float StraightLength(const dtNavMeshQuery& q, const float* start, const float* end, const dtPolyRef* path, int n) {
    float pts[3 * kMaxStraight];
    int count = 0;
    // If this finds nothing, count stays 0 and the result is the straight distance. For a start at
    // (0, 0, 0), a corner at (3, 0, 0) and an end at (3, 0, 4) it is 3 + 4 = 7, not 5.
    q.findStraightPath(start, end, path, n, pts, nullptr, nullptr, &count, kMaxStraight, 0);
    float sum = 0;
    Vec3 prev = ToVec(start);
    for (int i = 0; i < count; ++i) {
        Vec3 p = ToVec(pts + 3 * i);
        sum += Distance(prev, p);
        prev = p;
    }
    return sum + Distance(prev, ToVec(end));
}

// Clears the actual, adjusted and desired velocities together, so the agent stops at once instead
// of slowing down within its acceleration.
void Halt(dtCrowdAgent* ag) {
    for (int i = 0; i < 3; ++i) {
        ag->vel[i] = ag->nvel[i] = ag->dvel[i] = 0;
    }
}
} // namespace

// A new crowd (after a build, or when the old one is full): every agent is placed again
// and keeps its destination.
void NavSystem::RecreateCrowd(int capacity) {
    // Old indices mean nothing in a new crowd, so they are cleared before anything can fail. Every
    // early return below thus leaves the agents consistently off the mesh.
    impl_->crowd.reset();
    for (NavAgent* a : agents_) {
        a->index_ = -1;
    }
    if (!impl_->mesh || capacity <= 0) {
        return;
    }
    CrowdPtr crowd(dtAllocCrowd());
    if (!crowd || !crowd->init(capacity, settings_.maxAgentRadius, impl_->mesh.get())) {
        log::Error("Navigation: crowd initialisation failed");
        return;
    }
    // Avoidance sampling is most of a crowd update. Two rings of five directions refined
    // once steer a dozen fighters round each other as well as Detour's default pattern
    // (seven directions refined five times) at a seventh of the samples.
    dtObstacleAvoidanceParams avoidance = *crowd->getObstacleAvoidanceParams(0);
    avoidance.adaptiveDivs = 5;
    avoidance.adaptiveRings = 2;
    avoidance.adaptiveDepth = 1;
    crowd->setObstacleAvoidanceParams(0, &avoidance);
    // Stored before the loop because PlaceAgent works on impl_->crowd and doubles impl_->capacity
    // when there is no room.
    impl_->crowd = std::move(crowd);
    impl_->capacity = capacity;
    std::vector<NavAgent*> agents = agents_;
    for (NavAgent* a : agents) {
        // An agent that has arrived is only placed again; sending it back to its destination would
        // undo the arrival.
        bool hadPath = a->hasPath_ && !a->arrived_;
        Vec3 dest = a->destination_;
        if (PlaceAgent(*a, a->transform().position(), true) && hadPath) {
            AgentSetDestination(*a, dest);
        }
    }
}

void NavSystem::AddAgent(NavAgent& a) {
    a.nav_ = this;
    a.hasPath_ = false;
    a.partial_ = false;
    a.arrived_ = false;
    // Registered before it is placed, so that a crowd recreated during placement includes it. It
    // stays registered when placement fails, and a later build tries again.
    agents_.push_back(&a);
    PlaceAgent(a, a.transform().position(), true);
}

void NavSystem::RemoveAgent(NavAgent& a) {
    if (a.index_ >= 0 && impl_->crowd) {
        impl_->crowd->removeAgent(a.index_);
    }
    a.index_ = -1;
    a.nav_ = nullptr;
    agents_.erase(std::remove(agents_.begin(), agents_.end(), &a), agents_.end());
}

// Finds the nearest mesh point within placementExtents, adds the agent there and moves its
// transform onto it. The old index is simply forgotten, so a caller whose agent is still in the
// crowd must remove it first, as Warp does.
bool NavSystem::PlaceAgent(NavAgent& a, Vec3 position, bool logOffMesh) {
    a.index_ = -1;
    auto offMesh = [&]() {
        if (logOffMesh) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "NavAgent on '%s': no navigation mesh near (%.2f, %.2f, %.2f); it stays off the mesh",
                          a.gameObject().name().c_str(), position.x, position.y, position.z);
            log::Warning(line);
        }
        return false;
    };
    if (!impl_->crowd) {
        return offMesh();
    }
    float pos[3];
    float ext[3];
    float nearest[3];
    Copy(pos, position);
    Copy(ext, settings_.placementExtents);
    dtPolyRef ref = 0;
    // Detour reports success with a reference of 0 when no polygon lies in the box, so both are
    // checked.
    if (dtStatusFailed(impl_->query->findNearestPoly(pos, ext, &impl_->filter, &ref, nearest)) || ref == 0) {
        return offMesh();
    }
    dtCrowdAgentParams p = ParamsOf(a);
    int idx = impl_->crowd->addAgent(nearest, &p);
    if (idx < 0) {
        // addAgent gives -1 when the crowd is full. A crowd of 32 is replaced by one of 64.
        RecreateCrowd(impl_->capacity * 2); // places `a` too
        return a.index_ >= 0;
    }
    a.index_ = idx;
    a.paramsDirty_ = false;
    // An agent being placed again with a path keeps its destination, which RecreateCrowd requests
    // once more.
    if (!a.hasPath_) {
        a.destination_ = ToVec(nearest);
    }
    a.transform().SetPosition(ToVec(nearest));
    return true;
}

// Plans a route at once to learn whether and how far the target can be reached, then asks the
// crowd to steer there. A target that is only partly reachable still returns true, with partial_
// set and destination_ moved to the closest point found.
bool NavSystem::AgentSetDestination(NavAgent& a, Vec3 target) {
    if (a.index_ < 0 || !impl_->crowd) {
        return false;
    }
    const dtCrowdAgent* ag = impl_->crowd->getAgent(a.index_);
    dtNavMeshQuery& q = *impl_->query;
    float ext[3];
    float tgt[3];
    float endPt[3];
    Copy(ext, settings_.destinationExtents);
    Copy(tgt, target);
    dtPolyRef startRef = ag->corridor.getFirstPoly();
    dtPolyRef endRef = 0;
    // Failure also cancels an earlier path: the agent's destination becomes the place where it
    // stands.
    auto noPath = [&]() {
        a.hasPath_ = false;
        a.partial_ = true;
        a.arrived_ = false;
        a.destination_ = ToVec(ag->npos);
        impl_->crowd->resetMoveTarget(a.index_);
        return false;
    };
    if (startRef == 0 || dtStatusFailed(q.findNearestPoly(tgt, ext, &impl_->filter, &endRef, endPt)) || endRef == 0) {
        return noPath();
    }
    dtPolyRef path[kMaxPath];
    int n = 0;
    dtStatus st = q.findPath(startRef, endRef, ag->npos, endPt, &impl_->filter, path, &n, kMaxPath);
    if (dtStatusFailed(st) || n == 0) {
        return noPath();
    }
    // A route cut off at kMaxPath polygons may lack the partial flag, so its last polygon is
    // compared with the wanted one too.
    bool partial = dtStatusDetail(st, DT_PARTIAL_RESULT) || path[n - 1] != endRef;
    if (partial) {
        endRef = path[n - 1];
        // Goes as near to the requested target as the last reachable polygon allows, and that
        // polygon is what the crowd is then sent to.
        q.closestPointOnPoly(endRef, tgt, endPt, nullptr);
    }
    a.destination_ = ToVec(endPt);
    // AgentRemaining uses this length until the crowd has a corridor of its own.
    a.plannedDistance_ = StraightLength(q, ag->npos, endPt, path, n);
    a.hasPath_ = true;
    a.partial_ = partial;
    a.arrived_ = false;
    impl_->crowd->requestMoveTarget(a.index_, endRef, endPt);
    return true;
}

void NavSystem::AgentResetPath(NavAgent& a) {
    a.hasPath_ = false;
    a.partial_ = false;
    a.arrived_ = false;
    if (a.index_ >= 0 && impl_->crowd) {
        impl_->crowd->resetMoveTarget(a.index_);
        a.destination_ = ToVec(impl_->crowd->getAgent(a.index_)->npos);
    }
}

float NavSystem::AgentRemaining(const NavAgent& a) const {
    if (a.index_ < 0 || !impl_->crowd || !a.hasPath_) {
        return 0.0f;
    }
    const dtCrowdAgent* ag = impl_->crowd->getAgent(a.index_);
    Vec3 pos = ToVec(ag->npos);
    const dtPathCorridor& cor = ag->corridor;
    // Arrival resets the crowd's move target, so no corridor leads to the destination any more and
    // the direct distance is used.
    if (a.arrived_) {
        return Distance(pos, a.destination_);
    }
    if (ag->targetState != DT_CROWDAGENT_TARGET_VALID || cor.getPathCount() == 0) {
        // The crowd is still planning: our own path from when the destination was set.
        return std::max(a.plannedDistance_, Distance(pos, a.destination_));
    }
    // A corridor short of the destination is completed in a straight line: never an
    // early arrival.
    return StraightLength(*impl_->query, ag->npos, cor.getTarget(), cor.getPath(), cor.getPathCount()) +
           Distance(ToVec(cor.getTarget()), a.destination_);
}

Vec3 NavSystem::AgentVelocity(const NavAgent& a) const {
    // An agent that has arrived or has no speed reports zero, even while its neighbours push it.
    if (a.index_ < 0 || !impl_->crowd || a.arrived_ || a.speed_ <= 0) {
        return Vec3(0);
    }
    return ToVec(impl_->crowd->getAgent(a.index_)->vel);
}

// One step of all agents: passes changed settings to the crowd, advances it, then copies positions
// back to the transforms and checks for arrivals.
void NavSystem::Navigation(double dt) {
    dtCrowd* crowd = impl_->crowd.get();
    if (crowd == nullptr || dt <= 0) {
        return;
    }
    for (NavAgent* a : agents_) {
        if (a->index_ < 0) {
            continue;
        }
        if (a->paramsDirty_) {
            dtCrowdAgentParams p = ParamsOf(*a);
            crowd->updateAgentParameters(a->index_, &p);
            a->paramsDirty_ = false;
        }
        dtCrowdAgent* ag = crowd->getEditableAgent(a->index_);
        // Set after updateAgentParameters, which overwrites the flags along with the other
        // parameters. Adding the index spreads the shortcut searches: at update 7, agent 1 has
        // tick 8 and searches, while agent 0 has tick 7 and does not.
        ag->params.updateFlags = UpdateFlags(a->speed_, updates_ + static_cast<uint64_t>(a->index_));
        if (a->speed_ <= 0) {
            Halt(ag);
        }
    }
    ++updates_;
    crowd->update(static_cast<float>(dt), nullptr);
    for (NavAgent* a : agents_) {
        if (a->index_ < 0) {
            continue;
        }
        dtCrowdAgent* ag = crowd->getEditableAgent(a->index_);
        Vec3 pos = ToVec(ag->npos);
        a->transform().SetPosition(pos);
        // The cheap direct distance is tested first, then the length along the path. A target 0.3
        // away through a thin wall but 8 by the way round is not an arrival.
        if (a->hasPath_ && !a->arrived_ && Distance(pos, a->destination_) <= a->stoppingDistance_ &&
            AgentRemaining(*a) <= a->stoppingDistance_) {
            // hasPath_ stays set, so together the two flags tell an agent that has arrived from
            // one that was given no destination.
            a->arrived_ = true;
            crowd->resetMoveTarget(a->index_);
            Halt(ag);
        }
    }
}

std::optional<Vec3> NavSystem::SamplePosition(Vec3 point, float maxDistance) const {
    if (!impl_->query) {
        return std::nullopt;
    }
    float pos[3];
    // Half sizes of the search box; the reach up and down is fixed at 2 units whatever maxDistance
    // is.
    float ext[3] = {maxDistance, 2.0f, maxDistance};
    float nearest[3];
    Copy(pos, point);
    dtPolyRef ref = 0;
    if (dtStatusFailed(impl_->query->findNearestPoly(pos, ext, &impl_->filter, &ref, nearest)) || ref == 0) {
        return std::nullopt;
    }
    Vec3 out = ToVec(nearest);
    // The box reaches further at its corners: with a maxDistance of 1, up to about 1.41. This cuts
    // it back to a circle, ignoring height.
    if (Distance(Vec3(out.x, 0, out.z), Vec3(point.x, 0, point.z)) > maxDistance) {
        return std::nullopt;
    }
    return out;
}

// Adds up the legs between the corners of StraightPath. It is measured between the mesh points
// nearest to the two arguments, so the gaps to the points themselves do not count.
std::optional<float> NavSystem::PathDistance(Vec3 from, Vec3 to) const {
    auto corners = StraightPath(from, to);
    if (!corners) {
        return std::nullopt;
    }
    float sum = 0;
    for (size_t i = 1; i < corners->size(); ++i) {
        sum += Distance((*corners)[i - 1], (*corners)[i]);
    }
    return sum;
}

std::optional<std::vector<Vec3>> NavSystem::StraightPath(Vec3 from, Vec3 to) const {
    if (!impl_->query) {
        return std::nullopt;
    }
    dtNavMeshQuery& q = *impl_->query;
    float ext[3];
    Copy(ext, settings_.placementExtents);
    float a[3];
    float b[3];
    float na[3];
    float nb[3];
    Copy(a, from);
    Copy(b, to);
    dtPolyRef ra = 0;
    dtPolyRef rb = 0;
    q.findNearestPoly(a, ext, &impl_->filter, &ra, na);
    q.findNearestPoly(b, ext, &impl_->filter, &rb, nb);
    // A failed search leaves its reference at 0, so this test covers both errors and points too
    // far from the mesh.
    if (ra == 0 || rb == 0) {
        return std::nullopt;
    }
    dtPolyRef path[kMaxPath];
    int n = 0;
    dtStatus st = q.findPath(ra, rb, na, nb, &impl_->filter, path, &n, kMaxPath);
    // Unlike AgentSetDestination, this takes no partial route: the result leads the whole way or
    // is empty.
    if (dtStatusFailed(st) || n == 0 || path[n - 1] != rb || dtStatusDetail(st, DT_PARTIAL_RESULT)) {
        return std::nullopt;
    }
    std::vector<float> pts(3 * kMaxPath);
    int count = 0;
    q.findStraightPath(na, nb, path, n, pts.data(), nullptr, nullptr, &count, kMaxPath, 0);
    std::vector<Vec3> corners;
    corners.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        corners.push_back(ToVec(&pts[static_cast<size_t>(3 * i)]));
    }
    return corners;
}

// A world has one navigation system. If there is one already it is returned as it is, and
// `settings` is ignored.
NavSystem& InstallNavigation(World& world, NavMeshSettings settings) {
    if (NavSystem* existing = world.GetSystem<NavSystem>()) {
        return *existing;
    }
    return world.AddSystem<NavSystem>(world, settings);
}

} // namespace cagebreak
