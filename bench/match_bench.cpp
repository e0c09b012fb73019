// Bots-only matches windowless. BotsOnlyMatch: steady frames with the null renderer, the
// UI and null audio installed (the windowed game's CPU cost short of the GL driver), with
// heap allocations and draw calls per frame. BotsOnlySimulation: whole matches as the
// command line plays them (no presentation), simulated seconds per wall-clock second,
// frame times and peak memory. ArenaWithRobots and ScaledArena: the cost per fighter as
// the arena fills. With CAGEBREAK_ALLOC_SITES=N the N call stacks that allocate most in
// the timed frames are printed after each match.

#include "match/arena_manager.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "scenes/arena_session.h"
#include "support/alloc_tracker.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

using namespace cagebreak;

struct MatchRun {
    std::vector<double> frameMicros;
    double simulated = 0;
    double wall = 0;
    double meanPairs = 0;       // broadphase pairs, averaged over the timed frames
    double meanAllocations = 0; // heap allocations per timed frame
    double meanDrawCalls = 0;   // draw calls per timed frame (with the null renderer)
    int maxDrawCalls = 0;
};

struct MatchSetup {
    int matchTime = 150;
    int robots = 6;
    int measureFrames = 0; // > 0: only that many frames are timed, from 4 s after the start
    bool presentation = false;
    float arenaScale = 1; // the arena's side, times the normal one
    bool warmUp = false;  // untimed: no allocation stacks recorded or printed
};

// With measureFrames, the timing starts 4 s after the start (the robots are in by then)
// and the run stops after those frames.
MatchRun PlayMatch(uint64_t seed, const MatchSetup& setup) {
    const int matchTime = setup.matchTime;
    const int measureFrames = setup.measureFrames;
    WorldOptions wo;
    wo.seed = seed;
    World world(std::move(wo));
    ArenaRunSettings settings;
    settings.botsOnly = true;
    settings.matchTime = matchTime;
    settings.numberRobots = setup.robots;
    settings.presentation = setup.presentation;
    settings.arenaScale = setup.arenaScale;
    MatchRun run;
    if (!SetUpArenaTest(world, settings)) {
        return run;
    }
    ArenaManager* am = ArenaManager::Instance();
    run.frameMicros.reserve(static_cast<size_t>((matchTime + 10) * 60));
    PhysicsWorld* physics = world.GetSystem<PhysicsWorld>();
    Renderer* renderer = world.GetSystem<Renderer>();
    double pairSum = 0;
    double drawSum = 0;
    uint64_t allocations = 0;
    int played = 0;
    const int sites = setup.warmUp ? 0 : alloc_tracker::Wanted("CAGEBREAK_ALLOC_SITES");
    if (sites > 0) {
        alloc_tracker::Prime();
    }
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < (matchTime + 10) * 60 && !am->endGame; ++i) {
        const bool counted = measureFrames == 0 || (am->gameStarted() && played >= 240);
        alloc_tracker::Record(sites > 0 && counted);
        uint64_t a0 = alloc_tracker::Count();
        auto t0 = std::chrono::steady_clock::now();
        world.Frame(1.0 / 60);
        auto t1 = std::chrono::steady_clock::now();
        uint64_t a1 = alloc_tracker::Count();
        alloc_tracker::Record(false);
        if (measureFrames > 0 && (!am->gameStarted() || ++played <= 240)) {
            continue;
        }
        run.frameMicros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        allocations += a1 - a0;
        pairSum += physics != nullptr ? static_cast<double>(physics->stats().pairs) : 0.0;
        if (renderer != nullptr) {
            drawSum += renderer->stats().drawCalls;
            run.maxDrawCalls = std::max(run.maxDrawCalls, renderer->stats().drawCalls);
        }
        if (measureFrames > 0 && static_cast<int>(run.frameMicros.size()) >= measureFrames) {
            break;
        }
    }
    double timed = std::max<double>(1.0, static_cast<double>(run.frameMicros.size()));
    run.meanPairs = pairSum / timed;
    run.meanAllocations = static_cast<double>(allocations) / timed;
    run.meanDrawCalls = drawSum / timed;
    if (sites > 0) {
        alloc_tracker::Print(sites, timed, "frame");
    }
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

// Steady frames of a match with everything a window would run but the GL driver.
void BM_BotsOnlyMatch(benchmark::State& state) {
    log::SetStderr(false);
    // A match played first, untimed, as a player's first match of the session: it makes
    // the sounds (once per process) and fills this thread's storage lists, so what the
    // timed frames allocate is what every match's steady frames allocate.
    PlayMatch(1000, MatchSetup{.matchTime = 60, .presentation = true, .warmUp = true});
    uint64_t seed = 1;
    std::vector<double> frames;
    double allocations = 0, drawCalls = 0;
    int maxDrawCalls = 0;
    int runs = 0;
    for (auto _ : state) {
        MatchRun r = PlayMatch(seed++, MatchSetup{.matchTime = 60, .measureFrames = 1200, .presentation = true});
        frames.insert(frames.end(), r.frameMicros.begin(), r.frameMicros.end());
        allocations += r.meanAllocations;
        drawCalls += r.meanDrawCalls;
        maxDrawCalls = std::max(maxDrawCalls, r.maxDrawCalls);
        ++runs;
    }
    state.counters["frame_us_p50"] = Percentile(frames, 0.5);
    state.counters["frame_us_p99"] = Percentile(frames, 0.99);
    state.counters["allocations_per_frame"] = allocations / std::max(1, runs);
    state.counters["draw_calls_per_frame"] = drawCalls / std::max(1, runs);
    state.counters["draw_calls_max"] = maxDrawCalls;
}
BENCHMARK(BM_BotsOnlyMatch)->Name("BotsOnlyMatch")->Unit(benchmark::kMillisecond)->Iterations(2);

// Whole matches as `cagebreak --headless --bots-only` plays them.
void BM_BotsOnlySimulation(benchmark::State& state) {
    log::SetStderr(false);
    uint64_t seed = 1;
    std::vector<double> frames;
    double simulated = 0, wall = 0, allocations = 0;
    int runs = 0;
    for (auto _ : state) {
        MatchRun r = PlayMatch(seed++, MatchSetup{});
        frames.insert(frames.end(), r.frameMicros.begin(), r.frameMicros.end());
        simulated += r.simulated;
        wall += r.wall;
        allocations += r.meanAllocations;
        ++runs;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["sim_s_per_wall_s"] = wall > 0 ? simulated / wall : 0;
    state.counters["frame_us_p50"] = Percentile(frames, 0.5);
    state.counters["frame_us_p99"] = Percentile(frames, 0.99);
    state.counters["allocations_per_frame"] = allocations / std::max(1, runs);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_BotsOnlySimulation)->Name("BotsOnlySimulation")->Unit(benchmark::kMillisecond)->Iterations(3);

// Timed frames of one match in `setup` and the cost per fighter (12 heroes + the robots).
void MeasurePerFighter(benchmark::State& state, const MatchSetup& setup) {
    log::SetStderr(false);
    std::vector<double> frames;
    double pairs = 0;
    for (auto _ : state) {
        MatchRun r = PlayMatch(1, setup);
        frames.insert(frames.end(), r.frameMicros.begin(), r.frameMicros.end());
        pairs = r.meanPairs;
    }
    double median = Percentile(frames, 0.5);
    double fighters = 12.0 + setup.robots;
    state.counters["frame_us_p50"] = median;
    state.counters["us_per_fighter"] = median / fighters;
    state.counters["pairs_per_fighter"] = pairs / fighters;
}

// Cost per fighter over 5 s of play. The arena keeps its size, so fighters crowd as robots
// are added: each targeting sphere then holds more fighters, and the pairs grow with the
// square of the count.
void BM_ArenaWithRobots(benchmark::State& state) {
    MeasurePerFighter(state,
                      MatchSetup{.matchTime = 60, .robots = static_cast<int>(state.range(0)), .measureFrames = 300});
}
BENCHMARK(BM_ArenaWithRobots)->Arg(6)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

// The arena grown with the fighters, so each sensor holds about as many as in a normal
// match (18 fighters on the normal floor): the cost per fighter should stay flat.
void BM_ScaledArena(benchmark::State& state) {
    const int times = static_cast<int>(state.range(0));
    MeasurePerFighter(state, MatchSetup{.matchTime = 60,
                                        .robots = 18 * times - 12,
                                        .measureFrames = 300,
                                        .arenaScale = std::sqrt(static_cast<float>(times))});
}
BENCHMARK(BM_ScaledArena)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
