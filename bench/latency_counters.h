#pragma once
// The median and the 99th percentile of a run's latencies as benchmark counters.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

inline void SetLatencyCounters(benchmark::State& state, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
