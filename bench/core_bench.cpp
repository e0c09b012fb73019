// Engine core: the per-object cost of a frame, and of instantiate and destroy.

#include "platform/core/world.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

namespace {

using namespace cagebreak;

// Counts heap allocations so the steady-state frame can be shown to allocate nothing.
size_t g_allocations = 0;

struct Spinner : Component {
    float angle = 0;
    void Update() override {
        angle += 90.0f * world().time().dt();
        transform().SetLocalRotation(AngleAxis(angle, vec::Up));
    }
};

void BM_FrameOverObjects(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    World world;
    for (int i = 0; i < n; ++i) {
        world.CreateObject("o").AddComponent<Spinner>();
    }
    world.Frame(1.0 / 60);
    world.Frame(1.0 / 60);
    size_t before = g_allocations;
    for (auto _ : state) {
        world.Frame(1.0 / 60);
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_allocations - before) / static_cast<double>(state.iterations());
    state.counters["ns_per_object"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameOverObjects)->Arg(1000)->Arg(10000);

void BM_InstantiateAndDestroy(benchmark::State& state) {
    World world;
    Template t{"thing", true, [](GameObject& root) {
                   root.AddComponent<Spinner>();
                   root.world().CreateObject("part", &root).AddComponent<Spinner>();
               }};
    const int batch = 1000;
    std::vector<GameObject*> made;
    made.reserve(batch);
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            made.push_back(&world.Instantiate(t, Vec3(0), IdentityQuat()));
        }
        for (GameObject* g : made) {
            world.Destroy(*g);
        }
        made.clear();
        world.Frame(0);
    }
    state.counters["ns_per_object"] = benchmark::Counter(static_cast<double>(state.iterations()) * batch,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstantiateAndDestroy);

} // namespace

// GCC sees malloc behind operator new and free behind delete and warns of a mismatch
// that cannot happen here: both are replaced together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
