// Sound synthesis: every clip one after another on one thread, each music loop alone, and
// a fresh bank making every clip on its background workers (what the window's start-up
// hands off), until the last one is ready.

#include "platform/audio/clips.h"

#include <benchmark/benchmark.h>

namespace {

using namespace cagebreak;

void BM_SynthesizeEveryClip(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < static_cast<int>(SoundId::Count); ++i) {
            benchmark::DoNotOptimize(SynthesizeSound(static_cast<SoundId>(i)));
        }
    }
}
BENCHMARK(BM_SynthesizeEveryClip)->Unit(benchmark::kMillisecond);

void BM_SynthesizeMusic(benchmark::State& state) {
    auto id = static_cast<SoundId>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SynthesizeSound(id));
    }
    state.SetLabel(SoundName(id));
}
BENCHMARK(BM_SynthesizeMusic)
    ->Arg(static_cast<int>(SoundId::MusicHome))
    ->Arg(static_cast<int>(SoundId::MusicMatching))
    ->Arg(static_cast<int>(SoundId::MusicMatch))
    ->Unit(benchmark::kMillisecond);

void BM_BankOnWorkers(benchmark::State& state) {
    for (auto _ : state) {
        SoundBank bank(static_cast<int>(state.range(0)));
        bank.PrefetchAll();
        bank.WaitForWorkers();
        benchmark::DoNotOptimize(bank.synthesized());
    }
    state.SetLabel(std::to_string(state.range(0)) + " workers");
}
BENCHMARK(BM_BankOnWorkers)->Arg(1)->Arg(SoundBank::DefaultWorkers())->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
