// Balance runs: the same 12 whole matches (four heroes at level 2, three seeds each,
// 40 s long) on 1 and on 4 worker threads, in matches per wall-clock second. The report
// is the same on both; only the time differs.

#include "app/balance.h"
#include "platform/core/log.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

void BM_BalanceRun(benchmark::State& state) {
    cagebreak::log::SetStderr(false);
    cagebreak::app::BalanceSettings s;
    s.matches = 3;
    s.seed = 1;
    s.heroes = {0, 3, 6, 9};
    s.levels = {2};
    s.matchTime = 40;
    s.jobs = static_cast<int>(state.range(0));
    size_t matches = 0;
    for (auto _ : state) {
        cagebreak::app::BalanceReport r = cagebreak::app::RunBalance(s);
        if (!r.error.empty()) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        matches += r.matches.size();
    }
    state.counters["matches_per_s"] = benchmark::Counter(static_cast<double>(matches), benchmark::Counter::kIsRate);
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

} // namespace

BENCHMARK(BM_BalanceRun)
    ->Name("BalanceRun")
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_MAIN();
