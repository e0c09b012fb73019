// Frame time and draw calls at 1280 x 720 in a real window, per quality level: a
// match-sized scene (30 composite characters, 40 props, about 200 particles), and a real
// arena match played by bots (the whole frame: simulation, 3D view and interface). Run
// under xvfb-run for software rendering; without a display they are skipped.

#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"
#include "scenes/arena_session.h"
#include "scenes/demo/demo_scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace cagebreak;

// A window without vsync, or none (the benchmark skipped, saying why).
std::unique_ptr<Window> OpenWindow(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no DISPLAY: run under xvfb-run");
        return nullptr;
    }
    WindowOptions wo;
    wo.vsync = false;
    std::unique_ptr<Window> window = Window::Create(wo);
    if (!window) {
        state.SkipWithError("no OpenGL 3.3 window");
    }
    return window;
}

void BM_RenderFrame(benchmark::State& state) {
    std::unique_ptr<Window> window = OpenWindow(state);
    if (!window) {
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

// A bots-only arena match from 5 s in (the teams are out and the robots in): the frame
// the player sees, with the interface drawn over it. draw_calls counts the renderer's
// and the interface's draws of the last frame.
void BM_ArenaMatchFrame(benchmark::State& state) {
    std::unique_ptr<Window> window = OpenWindow(state);
    if (!window) {
        return;
    }
    {
        WorldOptions options;
        options.seed = 3;
        World world(std::move(options));
        RendererOptions ro;
        ro.window = window.get();
        ro.qualityLevel = static_cast<int>(state.range(0));
        Renderer& r = InstallRenderer(world, ro);
        InstallInput(world);
        UiSystem& ui = InstallUi(world, UiOptions{UiDrawMode::Gl});
        InstallAudio(world, AudioOptions{true, 1, false});
        ArenaRunSettings settings;
        settings.windowless = false;
        settings.botsOnly = true;
        settings.matchTime = 120;
        if (!SetUpArenaTest(world, settings)) {
            state.SkipWithError("the content tables could not be read");
            return;
        }
        for (int i = 0; i < 300; ++i) {
            world.Frame(1.0 / 60);
            window->Swap();
        }
        int worst = 0;
        for (auto _ : state) {
            world.Frame(1.0 / 60);
            window->Finish();
            window->Swap();
            worst = std::max(worst, r.stats().drawCalls + ui.drawCalls());
        }
        const RenderStats& s = r.stats();
        state.counters["draw_calls"] = s.drawCalls + ui.drawCalls();
        state.counters["worst_draw_calls"] = worst;
        state.counters["ui_draw_calls"] = ui.drawCalls();
        state.counters["triangles"] = static_cast<double>(s.triangles);
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.SetLabel(r.quality().name);
    }
}
BENCHMARK(BM_ArenaMatchFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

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
