// Navigation: navmesh build for a 60 x 60 arena with obstacles, and crowd update cost
// with 20, 200 and 2,000 agents walking to random points.

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

#include <benchmark/benchmark.h>

namespace cagebreak {
namespace {

// The floor box is 1 high and centred at y = -0.5, so its top is y = 0, the height of the crowd's
// random points. Each collider is paired with a NavSource that tells the navmesh build whether it
// is ground or something to cut out.
void BuildArena(World& world) {
    GameObject& floor = world.CreateObject("Floor");
    floor.transform().SetPosition({0, -0.5f, 0});
    floor.AddComponent<BoxCollider>(Vec3(60, 1, 60));
    floor.AddComponent<NavSource>(NavSource::Kind::Walkable);
    for (int x = -20; x <= 20; x += 10) {
        for (int z = -20; z <= 20; z += 10) {
            GameObject& p = world.CreateObject("Pillar");
            p.transform().SetPosition({float(x) + 5, 1, float(z) + 5});
            p.AddComponent<BoxCollider>(Vec3(2, 2, 2));
            p.AddComponent<NavSource>(NavSource::Kind::Obstacle);
        }
    }
    for (int i = 0; i < 4; ++i) {
        GameObject& w = world.CreateObject("Wall");
        w.transform().SetPosition({i < 2 ? -12.0f : 12.0f, 1, i % 2 == 0 ? -14.0f : 14.0f});
        w.AddComponent<BoxCollider>(Vec3(12, 2, 1));
        w.AddComponent<NavSource>(NavSource::Kind::Obstacle);
    }
}

// The arena has to exist before the loop, as each pass rebuilds the mesh from the same sources.
// The polygon count reported is that of the last build.
void BM_NavMeshBuild(benchmark::State& state) {
    log::SetStderr(false);
    World world;
    NavSystem& nav = InstallNavigation(world);
    BuildArena(world);
    NavBuildStats stats;
    for (auto _ : state) {
        stats = nav.Rebuild();
    }
    state.counters["polygons"] = stats.polygons;
}
BENCHMARK(BM_NavMeshBuild)->Unit(benchmark::kMillisecond);

void BM_CrowdUpdate(benchmark::State& state) {
    log::SetStderr(false);
    World world;
    NavMeshSettings settings;
    // Must stay at or above the largest agent count registered below, 2,000.
    settings.maxAgents = 2048;
    NavSystem& nav = InstallNavigation(world, settings);
    BuildArena(world);
    nav.Rebuild();
    Random& rnd = world.random();
    // Keeps starts and destinations 2 units inside the floor's edge at 30.
    auto point = [&] { return Vec3(rnd.Range(-28.0f, 28.0f), 0, rnd.Range(-28.0f, 28.0f)); };
    std::vector<NavAgent*> agents;
    for (int i = 0; i < state.range(0); ++i) {
        GameObject& o = world.CreateObject("Bot");
        o.transform().SetPosition(point());
        auto& a = o.AddComponent<NavAgent>();
        a.SetStoppingDistance(0.5f);
        a.SetDestination(point());
        agents.push_back(&a);
    }
    for (auto _ : state) {
        // Only the navigation step is driven, not a whole world frame, so the other systems stay
        // out of the time.
        nav.Navigation(1.0 / 60);
        for (NavAgent* a : agents) {
            // An agent within its stopping distance of 0.5 gets a new goal at once. Without this
            // the crowd would gradually arrive and stand, and later iterations would time idle
            // agents. The check itself is part of the measured time.
            if (Distance(a->transform().position(), a->destination()) < a->stoppingDistance()) {
                a->SetDestination(point());
            }
        }
    }
}
BENCHMARK(BM_CrowdUpdate)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace cagebreak

BENCHMARK_MAIN();
