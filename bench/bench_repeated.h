#pragma once
// Registered with every Google Benchmark here (BENCHMARK(...)->Apply(
// zvBenchRepeated)): nine repetitions, each summed up by min, median and max
// besides the library's own mean and deviation. bench/gbench_compare.py runs
// a program with its repetitions interleaved and prints the ratio of the
// medians of each pair it compares.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline void zvBenchRepeated(benchmark::internal::Benchmark* bench)
{
    bench->Repetitions(9)
        ->ComputeStatistics("min", [](std::vector<double> const& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](std::vector<double> const& v) { return *std::max_element(v.begin(), v.end()); });
}
