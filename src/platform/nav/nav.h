#pragma once
// Navigation: a navigation mesh built from the scene's static geometry, and crowd agents
// that walk on it.
//
//     NavSystem& nav = InstallNavigation(world);          // once, at start-up
//     floor.AddComponent<NavSource>(NavSource::Kind::Walkable);    // with its colliders
//     pillar.AddComponent<NavSource>(NavSource::Kind::Obstacle);
//     // ... the mesh is built when the scene has been built (before creation hooks run)
//     auto& agent = brain.AddComponent<NavAgent>();
//     agent.SetSpeed(3.5f);
//     agent.SetDestination(point);        // heads for the nearest reachable point
//     if (agent.remainingDistance() < agent.stoppingDistance()) { ... arrived ... }
//
// Recast builds the mesh and Detour's crowd moves the agents; no Recast or Detour type
// appears here. The crowd is updated once per frame in the navigation phase with the
// scaled frame time, so agents stand still at time scale 0; each agent's object is then
// put at its agent's position. Agents avoid each other and know nothing of physics, so
// fighters' bodies do not block them.

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/world.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cagebreak {

class NavSystem;

// Marks an object, with its colliders and those of its descendants (triggers excepted),
// as navigation geometry. Walkable sources give the floor; obstacle sources block it
// (their tops are not walkable). Spheres and capsules count as their bounding boxes.
class NavSource final : public Component {
public:
    enum class Kind { Walkable, Obstacle };
    explicit NavSource(Kind kind = Kind::Walkable) : kind_(kind) {}
    Kind kind() const { return kind_; }
    void SetKind(Kind kind) { kind_ = kind; }

private:
    Kind kind_;
};

struct NavMeshSettings {
    float cellSize = 0.2f;   // horizontal voxel size
    float cellHeight = 0.1f; // vertical voxel size
    float agentHeight = 2.0f;
    float agentRadius = 0.4f; // the mesh keeps this far from walls
    float agentMaxClimb = 0.4f;
    float agentMaxSlopeDegrees = 45.0f;
    int maxAgents = 256; // grows by doubling when full
    float maxAgentRadius = 1.0f;
    // Half extents of the box searched for the nearest mesh point when an agent is placed
    // or warped, and when a destination is given.
    Vec3 placementExtents{2.0f, 2.0f, 2.0f};
    Vec3 destinationExtents{8.0f, 4.0f, 8.0f};
    // Where built meshes are kept between runs (see nav_cache.h); empty: nowhere.
    std::string cacheDir;
};

struct NavBuildStats {
    bool ok = false;
    double milliseconds = 0; // wall-clock build time (for the log and benchmarks only)
    int triangles = 0;       // input geometry
    int polygons = 0;        // output mesh
    int vertices = 0;
};

// One crowd agent. Settings may be changed at any time, also while the object is
// inactive; they apply at the next crowd update.
class NavAgent final : public Component {
public:
    NavAgent() = default;

    float speed() const { return speed_; }
    // 0 stops the agent at the next crowd update; setting a speed again resumes.
    void SetSpeed(float speed);
    float acceleration() const { return acceleration_; }
    void SetAcceleration(float acceleration);
    float radius() const { return radius_; }
    void SetRadius(float radius);
    float height() const { return height_; }
    void SetHeight(float height);
    float stoppingDistance() const { return stoppingDistance_; }
    // Kept above zero: an agent stops once its remaining distance is within it.
    void SetStoppingDistance(float distance);

    // Heads for the nearest reachable point to `target`; returns whether there is a
    // path (a partial one counts). Off the mesh it does nothing and returns false.
    bool SetDestination(Vec3 target);
    // The point it heads for: the nearest reachable point to the target given, or its
    // own position when there is no path.
    Vec3 destination() const { return destination_; }
    bool hasPath() const { return hasPath_; }
    // The target given could not be reached: the path ends at the nearest point to it.
    bool pathPartial() const { return partial_; }
    // Stops following the path (the agent brakes and stands).
    void ResetPath();
    // Path distance to the destination; 0 without a path.
    float remainingDistance() const;
    // Zero while standing (arrived, stopped, no path or off the mesh).
    Vec3 velocity() const;
    bool isOnNavMesh() const { return index_ >= 0; }
    // Puts the agent (and its object) at the nearest mesh point; drops its path.
    bool Warp(Vec3 position);

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class NavSystem;

    float speed_ = 3.5f;
    float acceleration_ = 8.0f;
    float radius_ = 0.5f;
    float height_ = 2.0f;
    float stoppingDistance_ = 0.1f;
    bool paramsDirty_ = true;

    NavSystem* nav_ = nullptr;
    int index_ = -1; // crowd slot; -1 off the mesh
    Vec3 destination_{0};
    bool hasPath_ = false;
    bool partial_ = false;
    bool arrived_ = false;
    float plannedDistance_ = 0; // path length when the destination was set
};

class NavSystem final : public System {
public:
    NavSystem(World& world, NavMeshSettings settings);
    ~NavSystem() override;
    NavSystem(const NavSystem&) = delete;
    NavSystem& operator=(const NavSystem&) = delete;

    const NavMeshSettings& settings() const { return settings_; }
    void SetSettings(const NavMeshSettings& s) { settings_ = s; }

    // Builds the mesh from the NavSource objects active now and places every agent again
    // (agents keep their destinations). Logs the build time.
    NavBuildStats Rebuild();
    bool hasNavMesh() const;
    const NavBuildStats& lastBuild() const { return lastBuild_; }

    // Nearest mesh point within maxDistance (horizontally; 2 units vertically).
    std::optional<Vec3> SamplePosition(Vec3 point, float maxDistance) const;
    // Path distance between two points on the mesh, or nothing without a full path.
    std::optional<float> PathDistance(Vec3 from, Vec3 to) const;
    // The corners of the straight path between two points on the mesh (both ends
    // included), or nothing without a full path. Touches no agent.
    std::optional<std::vector<Vec3>> StraightPath(Vec3 from, Vec3 to) const;
    size_t agentCount() const { return agents_.size(); }

    // System hooks.
    void SceneBuilt(int sceneIndex) override;
    void SceneUnloaded(int sceneIndex) override;
    void Navigation(double dt) override;

    struct Impl;

private:
    friend class NavAgent;

    NavBuildStats Build(bool includeInactiveScene);
    void AddAgent(NavAgent& a);
    void RemoveAgent(NavAgent& a);
    bool PlaceAgent(NavAgent& a, Vec3 position, bool logOffMesh);
    bool AgentSetDestination(NavAgent& a, Vec3 target);
    void AgentResetPath(NavAgent& a);
    float AgentRemaining(const NavAgent& a) const;
    Vec3 AgentVelocity(const NavAgent& a) const;
    void RecreateCrowd(int capacity);
    uint64_t updates_ = 0; // crowd updates run, to stagger the agents' periodic work
    bool UseMeshData(unsigned char* data, int dataSize);

    World& world_;
    NavMeshSettings settings_;
    NavBuildStats lastBuild_;
    std::vector<NavAgent*> agents_; // registered, in registration order
    std::unique_ptr<Impl> impl_;
};

// Adds the navigation system to `world` (once; later calls return the same system).
NavSystem& InstallNavigation(World& world, NavMeshSettings settings = {});

} // namespace cagebreak
