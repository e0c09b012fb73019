// A robot's spawn and its wreck, as a match makes them over and over: each iteration
// builds a robot from its kind's template and the wreck it leaves, lets a frame run, and
// destroys both. RobotSpawn: time of the two builds; `allocations_per_spawn` and
// `allocations_per_wreck` count every malloc inside Instantiate (the frames between are
// left out: they are the world's and the systems' own), after a few copies have warmed
// the per-thread pools, as the first robots of a match do. With CAGEBREAK_SPAWN_SITES=1
// the call stacks of the allocations of one counted spawn and wreck are printed.

#include "combat/health_controller.h"
#include "fighter/character.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "scenes/arena_session.h"
#include "scenes/fighter_templates.h"
#include "scenes/hero_table.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::atomic<uint64_t> g_allocations{0};

// The stacks of the allocations while tracing (one thread: the benchmark's).
constexpr int kDepth = 12;
constexpr int kStacks = 256;
struct Stack {
    int depth = 0;
    void* frames[kDepth] = {};
};
Stack g_stacks[kStacks];
int g_stackCount = 0;
bool g_tracing = false;
bool g_inTrace = false;

void Record() {
    if (!g_tracing || g_inTrace || g_stackCount >= kStacks) {
        return;
    }
    g_inTrace = true;
    Stack& s = g_stacks[g_stackCount++];
    s.depth = backtrace(s.frames, kDepth);
    g_inTrace = false;
}

std::string Symbolize(void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "?";
    }
    char command[1024];
    auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase) - 1;
    std::snprintf(command, sizeof command, "addr2line -C -f -s -e '%s' 0x%zx 2>/dev/null | head -1", info.dli_fname,
                  static_cast<size_t>(offset));
    std::string out;
    if (FILE* p = popen(command, "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p) != nullptr) {
            out += line;
        }
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out.empty() ? "?" : out.substr(0, 160);
}

void PrintStacks() {
    for (int i = 0; i < g_stackCount; ++i) {
        std::fprintf(stderr, "allocation %d:\n", i);
        for (int k = 2; k < g_stacks[i].depth; ++k) {
            std::fprintf(stderr, "    %s\n", Symbolize(g_stacks[i].frames[k]).c_str());
        }
    }
}
} // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Record();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Record();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Record();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Record();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Record();
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
void* aligned_alloc(size_t alignment, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Record();
    return __libc_memalign(alignment, n);
}
void free(void* p) {
    __libc_free(p);
}
}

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
    const bool trace = std::getenv("CAGEBREAK_SPAWN_SITES") != nullptr;
    if (trace) {
        void* f[2];
        backtrace(f, 2); // loads the unwinder, which allocates, before tracing
    }
    uint64_t spawnAllocations = 0, wreckAllocations = 0;
    int64_t counted = 0;
    double seconds = 0;
    size_t k = 0;
    auto once = [&](bool count) {
        const Template& kind = kinds[k++ % kinds.size()];
        g_tracing = count && trace && counted < static_cast<int64_t>(kinds.size());
        auto t0 = std::chrono::steady_clock::now();
        uint64_t a0 = g_allocations.load(std::memory_order_relaxed);
        GameObject& robot = world.Instantiate(kind, Vec3(0), IdentityQuat());
        uint64_t a1 = g_allocations.load(std::memory_order_relaxed);
        bool tracing = g_tracing;
        g_tracing = false;
        auto t1 = std::chrono::steady_clock::now();
        world.Frame(0.02);
        auto* health = dynamic_cast<BotHealth*>(robot.GetComponent<Character>()->healthController.get());
        if (health == nullptr) {
            return false;
        }
        auto t2 = std::chrono::steady_clock::now();
        uint64_t a2 = g_allocations.load(std::memory_order_relaxed);
        g_tracing = tracing;
        GameObject& wreck = world.Instantiate(health->xac, Vec3(0), IdentityQuat());
        uint64_t a3 = g_allocations.load(std::memory_order_relaxed);
        g_tracing = false;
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
    if (trace) {
        PrintStacks();
    }
}
BENCHMARK(BM_RobotSpawn)->Name("RobotSpawn")->Unit(benchmark::kMicrosecond)->Iterations(400);

} // namespace
} // namespace cagebreak

BENCHMARK_MAIN();
