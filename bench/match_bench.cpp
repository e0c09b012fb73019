// Bots-only matches windowless. BotsOnlyMatch: steady frames with the null renderer, the
// UI and null audio installed (the windowed game's CPU cost short of the GL driver), with
// heap allocations and draw calls per frame. BotsOnlySimulation: whole matches as the
// command line plays them (no presentation), simulated seconds per wall-clock second,
// frame times and peak memory. ArenaWithRobots and ScaledArena: the cost per fighter as
// the arena fills.

#include "match/arena_manager.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "scenes/arena_session.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// Every heap allocation of the process, counted at malloc (so Bullet's and Detour's own
// allocators count too, not only operator new).
std::atomic<uint64_t> g_allocations{0};

// With CAGEBREAK_ALLOC_SITES=N the timed frames' allocations are also grouped by call
// stack, and the N most frequent stacks are printed after the run: where to look next.
namespace alloc_sites {
constexpr int kDepth = 14;
constexpr size_t kSlots = 1 << 13;
struct Site {
    uint64_t hash = 0;
    uint64_t count = 0;
    int depth = 0;
    void* frames[kDepth] = {};
};
Site g_sites[kSlots];
std::atomic<bool> g_on{false};
thread_local bool t_busy = false;

void Record() {
    if (!g_on.load(std::memory_order_relaxed) || t_busy) {
        return;
    }
    t_busy = true;
    void* frames[kDepth + 2];
    int n = backtrace(frames, kDepth + 2);
    int skip = std::min(n, 2); // this function and the malloc wrapper
    uint64_t h = 1469598103934665603ull;
    for (int i = skip; i < n; ++i) {
        h = (h ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211ull;
    }
    for (size_t i = h & (kSlots - 1), probes = 0; probes < kSlots; i = (i + 1) & (kSlots - 1), ++probes) {
        Site& s = g_sites[i];
        if (s.count == 0) {
            s.hash = h;
            s.depth = n - skip;
            std::memcpy(s.frames, frames + skip, sizeof(void*) * static_cast<size_t>(s.depth));
        }
        if (s.hash == h) {
            ++s.count;
            break;
        }
    }
    t_busy = false;
}

int Wanted() {
    const char* v = std::getenv("CAGEBREAK_ALLOC_SITES");
    return v != nullptr ? std::atoi(v) : 0;
}

// backtrace() loads the unwinder on first use, which allocates: do that before tracing.
void Prime() {
    void* f[2];
    backtrace(f, 2);
}

std::string Symbolize(void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "?";
    }
    char command[1024];
    auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase) - 1;
    std::snprintf(command, sizeof command, "addr2line -C -f -i -s -e '%s' 0x%zx 2>/dev/null", info.dli_fname,
                  static_cast<size_t>(offset));
    std::string out;
    if (FILE* p = popen(command, "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p) != nullptr) {
            line[std::strcspn(line, "\n")] = 0;
            out += (out.empty() ? "" : " at ") + std::string(line);
        }
        pclose(p);
    }
    return out.empty() ? "?" : out;
}

std::string Symbol(void* address) {
    static std::map<void*, std::string> known;
    auto [it, added] = known.try_emplace(address);
    if (added) {
        it->second = Symbolize(address);
    }
    return it->second;
}

void Print(int top, double frames) {
    std::vector<const Site*> sites;
    for (const Site& s : g_sites) {
        if (s.count > 0) {
            sites.push_back(&s);
        }
    }
    std::sort(sites.begin(), sites.end(), [](const Site* a, const Site* b) { return a->count > b->count; });
    for (int i = 0; i < top && i < static_cast<int>(sites.size()); ++i) {
        std::fprintf(stderr, "%.2f allocations a frame (%llu in all):\n", static_cast<double>(sites[i]->count) / frames,
                     static_cast<unsigned long long>(sites[i]->count));
        for (int k = 0; k < sites[i]->depth; ++k) {
            std::fprintf(stderr, "    %s\n", Symbol(sites[i]->frames[k]).c_str());
        }
    }
    for (Site& s : g_sites) {
        s = Site{};
    }
}
} // namespace alloc_sites

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    alloc_sites::Record();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    alloc_sites::Record();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    alloc_sites::Record();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    alloc_sites::Record();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    alloc_sites::Record();
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
void* aligned_alloc(size_t alignment, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    alloc_sites::Record();
    return __libc_memalign(alignment, n);
}
void free(void* p) {
    __libc_free(p);
}
}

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
    const int sites = setup.warmUp ? 0 : alloc_sites::Wanted();
    if (sites > 0) {
        alloc_sites::Prime();
    }
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < (matchTime + 10) * 60 && !am->endGame; ++i) {
        const bool counted = measureFrames == 0 || (am->gameStarted() && played >= 240);
        alloc_sites::g_on.store(sites > 0 && counted, std::memory_order_relaxed);
        uint64_t a0 = g_allocations.load(std::memory_order_relaxed);
        auto t0 = std::chrono::steady_clock::now();
        world.Frame(1.0 / 60);
        auto t1 = std::chrono::steady_clock::now();
        uint64_t a1 = g_allocations.load(std::memory_order_relaxed);
        alloc_sites::g_on.store(false, std::memory_order_relaxed);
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
        alloc_sites::Print(sites, timed);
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
