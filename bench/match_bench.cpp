// A whole bots-only match simulated windowless: simulated seconds per wall-clock second,
// microseconds per frame (median and 99th percentile), peak memory, and the cost per
// fighter as the arena fills with robots.

#include "match/arena_manager.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "scenes/arena_session.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace cagebreak;

struct MatchRun {
    std::vector<double> frameMicros;
    double simulated = 0;
    double wall = 0;
    double meanPairs = 0; // broadphase pairs, averaged over frames
};

// measureFrames > 0: only that many frames are timed, from 4 s after the start (the robots
// are in by then), then the run stops.
MatchRun PlayMatch(uint64_t seed, int matchTime, int robots, int measureFrames = 0) {
    WorldOptions wo;
    wo.seed = seed;
    World world(std::move(wo));
    ArenaRunSettings settings;
    settings.botsOnly = true;
    settings.matchTime = matchTime;
    settings.numberRobots = robots;
    MatchRun run;
    if (!SetUpArenaTest(world, settings)) {
        return run;
    }
    ArenaManager* am = ArenaManager::Instance();
    run.frameMicros.reserve(static_cast<size_t>((matchTime + 10) * 60));
    PhysicsWorld* physics = world.GetSystem<PhysicsWorld>();
    double pairSum = 0;
    int played = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < (matchTime + 10) * 60 && !am->endGame; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        world.Frame(1.0 / 60);
        if (measureFrames > 0 && (!am->gameStarted() || ++played <= 240)) {
            continue;
        }
        run.frameMicros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        pairSum += physics != nullptr ? static_cast<double>(physics->stats().pairs) : 0.0;
        if (measureFrames > 0 && static_cast<int>(run.frameMicros.size()) >= measureFrames) {
            break;
        }
    }
    run.meanPairs = run.frameMicros.empty() ? 0 : pairSum / static_cast<double>(run.frameMicros.size());
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.simulated = world.time().unscaledTime;
    return run;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_BotsOnlyMatch(benchmark::State& state) {
    log::SetStderr(false);
    uint64_t seed = 1;
    std::vector<double> frames;
    double simulated = 0, wall = 0;
    for (auto _ : state) {
        MatchRun r = PlayMatch(seed++, 150, 6);
        frames.insert(frames.end(), r.frameMicros.begin(), r.frameMicros.end());
        simulated += r.simulated;
        wall += r.wall;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["sim_s_per_wall_s"] = wall > 0 ? simulated / wall : 0;
    state.counters["frame_us_p50"] = Percentile(frames, 0.5);
    state.counters["frame_us_p99"] = Percentile(frames, 0.99);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_BotsOnlyMatch)->Unit(benchmark::kMillisecond)->Iterations(3);

// Cost per fighter: 12 heroes plus the given robots, over 5 s of play.
void BM_ArenaWithRobots(benchmark::State& state) {
    log::SetStderr(false);
    const int robots = static_cast<int>(state.range(0));
    std::vector<double> frames;
    double pairs = 0;
    for (auto _ : state) {
        MatchRun r = PlayMatch(1, 60, robots, 300);
        frames.insert(frames.end(), r.frameMicros.begin(), r.frameMicros.end());
        pairs = r.meanPairs;
    }
    // The arena keeps its size, so fighters crowd as robots are added: each targeting
    // sphere then holds more fighters, and the pairs grow with the square of the count.
    double median = Percentile(frames, 0.5);
    state.counters["frame_us_p50"] = median;
    state.counters["us_per_fighter"] = median / (12.0 + robots);
    state.counters["pairs_per_fighter"] = pairs / (12.0 + robots);
}
BENCHMARK(BM_ArenaWithRobots)->Arg(6)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
