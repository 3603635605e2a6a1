// What the benchmarks share.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace maze::bench {

// On a shared host the speed of any program can swing by 2x over minutes (this project's VM
// does): the quick cases run five times over and show the median and the best beside the mean,
// so that a slow stretch shows as one.
inline void repeated(benchmark::internal::Benchmark* cases) {
  cases->Repetitions(5)
      ->ComputeStatistics("min",
                          [](const std::vector<double>& times) {
                            return *std::min_element(times.begin(), times.end());
                          })
      ->DisplayAggregatesOnly(true);
}

}  // namespace maze::bench
