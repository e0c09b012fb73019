// Navigation: mesh build from the scene, agents reaching, stopping, failing to reach.

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

#include <gtest/gtest.h>

#include <functional>

namespace cagebreak {
namespace {

// A 30 x 30 floor (top at y = 0) with a wall across the middle that leaves a gap at
// x > 10, and a raised platform in a corner that no ramp reaches.
class NavTest : public ::testing::Test {
protected:
    // Only registers the scene. The callback runs at LoadSceneNow(1), so a test can still set
    // extra before that call.
    NavTest() : physics(InstallPhysics(world)), nav(InstallNavigation(world)) {
        world.RegisterScene(1, [this](World& w) {
            Static(w, "Floor", {0, -0.5f, 0}, {30, 1, 30}, NavSource::Kind::Walkable);
            Static(w, "Wall", {-3, 1, 0}, {26, 2, 1}, NavSource::Kind::Obstacle); // x in [-16, 10]
            Static(w, "Platform", {12, 3, -12}, {4, 1, 4}, NavSource::Kind::Walkable);
            if (extra) {
                extra(w);
            }
        });
    }

    // The position is the box's centre and the size its full extent: the floor at y = -0.5 with
    // height 1 has its top at 0. The kind picks the collision layer as well as the part the box
    // plays in the mesh.
    static GameObject& Static(World& w, const char* name, Vec3 pos, Vec3 size, NavSource::Kind kind) {
        GameObject& o = w.CreateObject(name);
        o.transform().SetPosition(pos);
        o.SetLayer(kind == NavSource::Kind::Walkable ? kLayerFloor : kLayerObstacle);
        o.AddComponent<BoxCollider>(size);
        o.AddComponent<NavSource>(kind);
        return o;
    }

    // Call it after the scene is loaded. The position is set before the component is added because
    // the agent looks for the mesh on being added: the test with 'Lost' expects the warning before
    // a frame has run.
    NavAgent& Agent(const char* name, Vec3 pos) {
        GameObject& o = world.CreateObject(name);
        o.transform().SetPosition(pos);
        return o.AddComponent<NavAgent>();
    }

    // Runs frames until `done` or the limit; returns the frames run.
    int RunUntil(const std::function<bool()>& done, int limit = 2000) {
        // The condition is tested before each frame, so one that already holds returns 0. One that
        // is met only by the last frame still returns the limit, which is why callers check for
        // less than 2000. A condition that is always false simply runs the given number of frames.
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return i;
            }
            world.Frame(1.0 / 60);
        }
        return limit;
    }

    // Without a path destination() is the agent's own position, so distance alone would count as
    // arrived; hasPath() rules that out. Zero velocity rules out an agent still moving inside its
    // stopping distance.
    static bool Arrived(const NavAgent& a) {
        return a.hasPath() && Distance(a.transform().position(), a.destination()) < a.stoppingDistance() &&
               a.velocity() == Vec3(0);
    }

    // The World comes first because the two references below are initialised from it, in
    // declaration order.
    World world;
    PhysicsWorld& physics;
    NavSystem& nav;
    // Additions to scene 1, read while it loads, so it must be set before LoadSceneNow(1). Left
    // empty, it adds nothing.
    std::function<void(World&)> extra;
};

TEST_F(NavTest, SceneLoadBuildsTheMeshAndLogsItsBuildTime) {
    MemoryLogSink sink;
    world.LoadSceneNow(1);
    EXPECT_TRUE(nav.hasNavMesh());
    EXPECT_TRUE(nav.lastBuild().ok);
    EXPECT_GT(nav.lastBuild().polygons, 0);
    EXPECT_EQ(sink.Count("Navigation mesh built in"), 1);
    EXPECT_TRUE(nav.SamplePosition({0, 0, 5}, 0.5f).has_value());
    // The wall fills z from -0.5 to 0.5, so a reach of 0.3 from its middle finds no floor.
    EXPECT_FALSE(nav.SamplePosition({0, 0, 0}, 0.3f).has_value()) << "inside the wall";
}

TEST_F(NavTest, TheSameSceneAgainCopiesTheEarlierMeshAndOtherGeometryBuildsAfresh) {
    world.LoadSceneNow(1);
    auto path = nav.StraightPath({-5, 0, 10}, {-5, 0, -10});
    ASSERT_TRUE(path.has_value());
    // The first pass repeats the fixture's three boxes exactly and must get the earlier mesh. The
    // second shifts the wall by 1, so its end goes from x = 10 to x = 11 and both the mesh and the
    // path round that end must differ.
    for (bool moved : {false, true}) {
        MemoryLogSink sink;
        World again;
        InstallPhysics(again);
        NavSystem& nav2 = InstallNavigation(again);
        again.RegisterScene(1, [&](World& w) {
            Static(w, "Floor", {0, -0.5f, 0}, {30, 1, 30}, NavSource::Kind::Walkable);
            Static(w, "Wall", {moved ? -2.0f : -3.0f, 1, 0}, {26, 2, 1}, NavSource::Kind::Obstacle);
            Static(w, "Platform", {12, 3, -12}, {4, 1, 4}, NavSource::Kind::Walkable);
        });
        again.LoadSceneNow(1);
        EXPECT_EQ(sink.Count("(a copy of an earlier build)"), moved ? 0 : 1) << "wall moved: " << moved;
        EXPECT_EQ(nav2.lastBuild().polygons > 0, true);
        auto path2 = nav2.StraightPath({-5, 0, 10}, {-5, 0, -10});
        ASSERT_TRUE(path2.has_value());
        EXPECT_EQ(*path2 == *path, !moved) << "the gap moves with the wall";
    }
}

TEST_F(NavTest, AgentGoesAroundAnObstacleAndStopsWithinItsStoppingDistance) {
    world.LoadSceneNow(1);
    NavAgent& agent = Agent("Bot", {-5, 0, -5});
    agent.SetStoppingDistance(0.3f);
    agent.SetSpeed(5);
    ASSERT_TRUE(agent.isOnNavMesh());
    ASSERT_TRUE(agent.SetDestination({-5, 0, 5}));
    EXPECT_FALSE(agent.pathPartial());
    EXPECT_NEAR(agent.destination().x, -5, 0.05f);
    EXPECT_NEAR(agent.destination().z, 5, 0.05f);
    float initial = agent.remainingDistance();
    // Straight through would be 10. Round the end each half is about sqrt(15 * 15 + 5 * 5) = 15.8,
    // so some 31.6 in all.
    EXPECT_GT(initial, 30.0f) << "around the wall's end at x = 10, not through it";

    bool crossedWall = false;
    int frames = RunUntil([&] {
        Vec3 p = agent.transform().position();
        // True inside the wall's own footprint, with half a unit left out at its open end. Once
        // set in a frame it stays set.
        crossedWall |= p.x < 9.5f && std::fabs(p.z) < 0.5f;
        return Arrived(agent);
    });
    EXPECT_LT(frames, 2000);
    EXPECT_FALSE(crossedWall);
    EXPECT_LE(agent.remainingDistance(), agent.stoppingDistance());
    // Standing: stays put with zero velocity.
    Vec3 p = agent.transform().position();
    // Thirty more frames with an exact comparison, so even a slight drift after arrival fails.
    RunUntil([] { return false; }, 30);
    EXPECT_EQ(agent.transform().position(), p);
    EXPECT_EQ(agent.velocity(), Vec3(0));
}

TEST_F(NavTest, SpeedZeroStopsAtTheNextUpdateAndSpeedAgainResumes) {
    world.LoadSceneNow(1);
    NavAgent& agent = Agent("Bot", {12, 0, 10});
    // x = 12 lies in the gap beside the wall, so the run is a straight 15 units and the agent is
    // still under way after 30 frames.
    agent.SetDestination({12, 0, -5});
    RunUntil([] { return false; }, 30);
    ASSERT_GT(glm::length(agent.velocity()), 0.5f);

    agent.SetSpeed(0);
    // Taken before the next frame, so the check allows no gliding to a halt.
    Vec3 held = agent.transform().position();
    world.Frame(1.0 / 60);
    EXPECT_EQ(agent.transform().position(), held);
    EXPECT_EQ(agent.velocity(), Vec3(0));
    RunUntil([] { return false; }, 60);
    EXPECT_EQ(agent.transform().position(), held);

    // No new destination is set here: speed 0 must have kept the path.
    agent.SetSpeed(3.5f);
    EXPECT_LT(RunUntil([&] { return Arrived(agent); }), 2000);
}

TEST_F(NavTest, UnreachableTargetGivesAPartialPathEndingAtTheNearestPoint) {
    world.LoadSceneNow(1);
    NavAgent& agent = Agent("Bot", {12, 0, 5});
    // The platform's top is walkable but cut off; its nearest reachable point is below it.
    ASSERT_TRUE(agent.SetDestination({12, 3.5f, -12}));
    EXPECT_TRUE(agent.hasPath());
    EXPECT_TRUE(agent.pathPartial());
    // The platform's top is at 3 + 0.5 = 3.5, so a height under 0.5 means the path ends on the
    // floor.
    EXPECT_LT(agent.destination().y, 0.5f);
    EXPECT_GT(Distance(agent.destination(), {12, 3.5f, -12}), 1.0f);
    // The end of a partial path counts as arrived.
    EXPECT_LT(RunUntil([&] { return Arrived(agent); }), 2000);

    // Far from any mesh: no path at all, and the agent reads back its own position.
    EXPECT_FALSE(agent.SetDestination({200, 0, 200}));
    // The failed call also drops the partial path the agent had just followed.
    EXPECT_FALSE(agent.hasPath());
    EXPECT_EQ(agent.destination(), agent.transform().position());
    EXPECT_EQ(agent.remainingDistance(), 0.0f);
}

TEST_F(NavTest, AgentOffTheMeshIsLoggedAndIgnoresCalls) {
    world.LoadSceneNow(1);
    MemoryLogSink sink;
    NavAgent& agent = Agent("Lost", {100, 0, 100});
    EXPECT_FALSE(agent.isOnNavMesh());
    EXPECT_EQ(sink.Count("NavAgent on 'Lost'", LogLevel::Warning), 1);
    // The target is on the mesh; the call fails because the agent itself is not.
    EXPECT_FALSE(agent.SetDestination({0, 0, 5}));
    RunUntil([] { return false; }, 10);
    EXPECT_EQ(agent.transform().position(), Vec3(100, 0, 100));
    // Warp brings the same component onto the mesh, so it need not be added again.
    EXPECT_TRUE(agent.Warp({0, 0, 5}));
    EXPECT_TRUE(agent.isOnNavMesh());
}

TEST_F(NavTest, AgentsStandStillAtTimeScaleZeroAndWhileInactive) {
    world.LoadSceneNow(1);
    NavAgent& a = Agent("A", {12, 0, 10});
    NavAgent& b = Agent("B", {-10, 0, 10});
    a.SetDestination({12, 0, -10});
    b.SetDestination({-10, 0, 1});
    RunUntil([] { return false; }, 10);
    Vec3 pa = a.transform().position();
    world.SetTimeScale(0);
    // Frames still run at scale 0, but agents cover no distance in them.
    RunUntil([] { return false; }, 60);
    EXPECT_EQ(a.transform().position(), pa);

    world.SetTimeScale(1);
    b.gameObject().SetActive(false);
    Vec3 pb = b.transform().position();
    b.SetSpeed(1.0f); // settable while inactive
    RunUntil([] { return false; }, 60);
    EXPECT_EQ(b.transform().position(), pb);
    // A moved during the same 60 frames, so B stood still because it was inactive and not because
    // time was stopped.
    EXPECT_NE(a.transform().position(), pa);
    b.gameObject().SetActive(true);
    // Becoming active puts the agent back on the mesh, with the speed that was set while it was
    // inactive.
    EXPECT_TRUE(b.isOnNavMesh());
    EXPECT_EQ(b.speed(), 1.0f);
}

TEST_F(NavTest, AgentsAvoidEachOtherButNotFightersBodies) {
    // Set before the load, which reads it. The body has no NavSource, so it cuts no hole in the
    // mesh and A's path stays 8 + 8 = 16 long.
    extra = [](World& w) {
        // A fighter's body standing on the path: physics only, no navigation source.
        GameObject& body = w.CreateObject("Fighter");
        body.transform().SetPosition({12, 0, 0});
        body.SetLayer(kLayerFighter);
        body.AddComponent<Rigidbody>().SetUseGravity(false);
        body.AddComponent<CapsuleCollider>(0.5f, 2.0f);
    };
    world.LoadSceneNow(1);
    NavAgent& a = Agent("A", {12, 0, 8});
    NavAgent& b = Agent("B", {12.2f, 0, -8});
    a.SetDestination({12, 0, -8});
    b.SetDestination({12.2f, 0, 8});
    EXPECT_NEAR(a.remainingDistance(), 16.0f, 0.1f) << "straight through the fighter";
    // Starts above any distance on this floor, so the first sample replaces it.
    float closest = 1e9f;
    RunUntil([&] {
        closest = std::min(closest, Distance(a.transform().position(), b.transform().position()));
        return Arrived(a) && Arrived(b);
    });
    EXPECT_TRUE(Arrived(a));
    EXPECT_TRUE(Arrived(b));
    EXPECT_GT(closest, 0.7f) << "radii 0.5 each: they pass, not through each other";
}

TEST_F(NavTest, RebuildTakesNewObstaclesAndKeepsAgentsDestinations) {
    world.LoadSceneNow(1);
    NavAgent& agent = Agent("Bot", {-5, 0, 10});
    agent.SetDestination({5, 0, 10});
    EXPECT_NEAR(agent.remainingDistance(), 10.0f, 0.1f);
    // Static() only adds the object; the mesh takes it in at Rebuild(). The block covers z from 6
    // to 14 across the agent's line at z = 10.
    Static(world, "Block", {0, 1, 10}, {1, 2, 8}, NavSource::Kind::Obstacle);
    ASSERT_TRUE(nav.Rebuild().ok);
    ASSERT_TRUE(agent.isOnNavMesh());
    // No second SetDestination: the rebuild must carry the target over and find a new path to it.
    // Round an end that is about 2 * sqrt(5 * 5 + 4 * 4) = 12.8, against 10 before.
    EXPECT_TRUE(agent.hasPath());
    EXPECT_GT(agent.remainingDistance(), 12.0f) << "around the block's ends";
    EXPECT_LT(RunUntil([&] { return Arrived(agent); }), 2000);
}

} // namespace
} // namespace cagebreak
