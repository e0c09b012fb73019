// A robot's spawn and its wreck, as a match makes them over and over: each iteration
// builds a robot from its kind's template and the wreck it leaves, lets a frame run, and
// destroys both. RobotSpawn: time of the two builds; `allocations_per_spawn` and
// `allocations_per_wreck` count every malloc inside Instantiate (the frames between are
// left out: they are the world's and the systems' own), after a few copies have warmed
// the per-thread pools, as the first robots of a match do. With CAGEBREAK_SPAWN_SITES=N
// the N most frequent call stacks of the allocations of one counted spawn and wreck of
// each kind are printed.

#include "combat/health_controller.h"
#include "fighter/character.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "scenes/arena_session.h"
#include "scenes/fighter_templates.h"
#include "scenes/hero_table.h"
#include "support/alloc_tracker.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace cagebreak {
namespace {

void BM_RobotSpawn(benchmark::State& state) {
    log::SetStderr(false);
    auto content = LoadContentTables(ContentDir());
    if (!content || content->robots.empty()) {
        state.SkipWithError("no content tables");
        return;
    }
    World world;
    InstallGameSystems(world, true);
    std::vector<Template> kinds;
    for (const RobotDef& def : content->robots) {
        kinds.push_back(MakeRobotTemplate(def));
    }
    constexpr int kWarm = 6; // copies of each kind before counting
    const int sites = alloc_tracker::Wanted("CAGEBREAK_SPAWN_SITES");
    if (sites > 0) {
        alloc_tracker::Prime();
    }
    uint64_t spawnAllocations = 0, wreckAllocations = 0;
    int64_t counted = 0;
    double seconds = 0;
    size_t k = 0;
    auto once = [&](bool count) {
        const Template& kind = kinds[k++ % kinds.size()];
        const bool tracing = count && sites > 0 && counted < static_cast<int64_t>(kinds.size());
        alloc_tracker::Record(tracing);
        auto t0 = std::chrono::steady_clock::now();
        uint64_t a0 = alloc_tracker::Count();
        GameObject& robot = world.Instantiate(kind, Vec3(0), IdentityQuat());
        uint64_t a1 = alloc_tracker::Count();
        alloc_tracker::Record(false);
        auto t1 = std::chrono::steady_clock::now();
        world.Frame(0.02);
        auto* health = dynamic_cast<BotHealth*>(robot.GetComponent<Character>()->healthController.get());
        if (health == nullptr) {
            return false;
        }
        auto t2 = std::chrono::steady_clock::now();
        uint64_t a2 = alloc_tracker::Count();
        alloc_tracker::Record(tracing);
        GameObject& wreck = world.Instantiate(health->xac, Vec3(0), IdentityQuat());
        uint64_t a3 = alloc_tracker::Count();
        alloc_tracker::Record(false);
        auto t3 = std::chrono::steady_clock::now();
        world.Destroy(robot);
        world.Destroy(wreck);
        world.Frame(0.02);
        if (count) {
            spawnAllocations += a1 - a0;
            wreckAllocations += a3 - a2;
            seconds += std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count();
            ++counted;
        }
        return true;
    };
    for (int i = 0; i < kWarm * static_cast<int>(kinds.size()); ++i) {
        if (!once(false)) {
            state.SkipWithError("a robot without BotHealth");
            return;
        }
    }
    for (auto _ : state) {
        once(true);
    }
    double n = static_cast<double>(std::max<int64_t>(counted, 1));
    state.counters["allocations_per_spawn"] = static_cast<double>(spawnAllocations) / n;
    state.counters["allocations_per_wreck"] = static_cast<double>(wreckAllocations) / n;
    state.counters["build_us"] = seconds / n * 1e6;
    if (sites > 0) {
        alloc_tracker::Print(sites, static_cast<double>(kinds.size()), "spawn and wreck");
    }
}
BENCHMARK(BM_RobotSpawn)->Name("RobotSpawn")->Unit(benchmark::kMicrosecond)->Iterations(400);

} // namespace
} // namespace cagebreak

BENCHMARK_MAIN();
