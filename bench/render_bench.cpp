// Frame time and draw calls of a match-sized scene (30 composite characters, 40 props,
// about 200 particles) at 1280 x 720 in a real window, per quality level. Run under
// xvfb-run for software rendering; without a display the benchmark is skipped.

#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"
#include "scenes/demo/demo_scene.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace cagebreak;

void BM_RenderFrame(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no DISPLAY: run under xvfb-run");
        return;
    }
    WindowOptions wo;
    wo.vsync = false;
    std::unique_ptr<Window> window = Window::Create(wo);
    if (!window) {
        state.SkipWithError("no OpenGL 3.3 window");
        return;
    }
    {
        World world;
        RendererOptions ro;
        ro.window = window.get();
        ro.qualityLevel = static_cast<int>(state.range(0));
        Renderer& r = InstallRenderer(world, ro);
        InstallInput(world);
        InstallUi(world, UiOptions{UiDrawMode::Gl});
        scenes::BuildRenderBenchScene(world, 30, 40, 200);
        for (int i = 0; i < 30; ++i) { // warm up: GPU buffers, particle steady state
            world.Frame(1.0 / 60);
            window->Swap();
        }
        for (auto _ : state) {
            world.Frame(1.0 / 60);
            window->Finish();
            window->Swap();
        }
        const RenderStats& s = r.stats();
        state.counters["draw_calls"] = s.drawCalls;
        state.counters["triangles"] = static_cast<double>(s.triangles);
        state.counters["particles"] = s.particles;
        state.counters["visible"] = s.visible;
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.SetLabel(r.quality().name);
    }
}
BENCHMARK(BM_RenderFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The same scene with the null renderer: the CPU side alone (gather, cull, batch, particles).
void BM_NullRendererFrame(benchmark::State& state) {
    World world;
    RendererOptions ro;
    ro.null = true;
    ro.qualityLevel = 4;
    InstallRenderer(world, ro);
    scenes::BuildRenderBenchScene(world, 30, 40, 200);
    for (int i = 0; i < 30; ++i) {
        world.Frame(1.0 / 60);
    }
    for (auto _ : state) {
        world.Frame(1.0 / 60);
    }
}
BENCHMARK(BM_NullRendererFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
