// CPU cost of the UI for a busy match HUD (timer, scores, bars, sticks, buttons, a
// settings panel and a 48-cell result table): layout and events alone, and with the
// ImGui draw lists built (what a frame costs before the GPU draws them).

#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "scenes/demo/demo_scene.h"

#include <benchmark/benchmark.h>

namespace {

using namespace cagebreak;

void BM_BusyHud(benchmark::State& state) {
    World world;
    RendererOptions ro;
    ro.null = true;
    InstallRenderer(world, ro);
    InstallInput(world);
    UiSystem& ui = InstallUi(world, UiOptions{state.range(0) != 0 ? UiDrawMode::CpuOnly : UiDrawMode::None});
    scenes::BuildBusyHud(world);
    world.Frame(1.0 / 60);
    for (auto _ : state) {
        world.Frame(1.0 / 60);
    }
    state.counters["widgets"] = static_cast<double>(ui.drawItems().size());
    state.SetLabel(state.range(0) != 0 ? "layout+events+draw lists" : "layout+events");
}
BENCHMARK(BM_BusyHud)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
