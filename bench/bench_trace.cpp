// The trace facility: lines per second written to a temporary file (every
// line on disk when log() returns), and what a trace call costs when tracing
// is off or the record is below the filter, beside a bare relaxed flag test
// measured in the same run.
#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "bench_repeated.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// A folder of its own for the trace file, removed when the benchmark ends.
class TraceFolder
{
public:
    TraceFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zvbench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TraceFolder()
    {
        ZVTrace::finalShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::wstring traceFile() const { return A2Wstring(m_path + "/bench.log"); }

private:
    std::string m_path;
};

// One record of parts, as every caller writes it.
inline __attribute__((always_inline)) void traceJobSent(ZVSeverity severity, long jobId)
{
    ZVTrace trace(true);
    (trace << severity).log(L"job ", jobId, L" sent to the printer");
}

void BM_TraceLineToFile(benchmark::State& state)
{
    TraceFolder folder;
    if (ZVTrace::startTracing(folder.traceFile(), eZVSeverityTrace, true) != 0) {
        state.SkipWithError("cannot start tracing");
        return;
    }
    long jobId = 0;
    for (auto _ : state)
        traceJobSent(eZVSeverityInfo, ++jobId);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceLineToFile)->Threads(1)->Threads(4)->UseRealTime()->Apply(zvBenchRepeated);

void BM_TraceCallTracingOff(benchmark::State& state)
{
    ZVTrace::stopTracing();
    long jobId = 0;
    for (auto _ : state) {
        traceJobSent(eZVSeverityInfo, ++jobId);
        benchmark::DoNotOptimize(jobId);
    }
}
BENCHMARK(BM_TraceCallTracingOff)->Apply(zvBenchRepeated);

void BM_TraceCallBelowFilter(benchmark::State& state)
{
    TraceFolder folder;
    ZVTrace::startTracing(folder.traceFile(), eZVSeverityWarning, true);
    long jobId = 0;
    for (auto _ : state) {
        traceJobSent(eZVSeverityInfo, ++jobId);
        benchmark::DoNotOptimize(jobId);
    }
}
BENCHMARK(BM_TraceCallBelowFilter)->Apply(zvBenchRepeated);

std::atomic<bool> g_flag{false};

// The comparison: the least any disabled trace call could cost.
void BM_BareRelaxedFlagTest(benchmark::State& state)
{
    long jobId = 0;
    for (auto _ : state) {
        ++jobId;
        if (g_flag.load(std::memory_order_relaxed))
            benchmark::DoNotOptimize(jobId * 3);
        benchmark::DoNotOptimize(jobId);
    }
}
BENCHMARK(BM_BareRelaxedFlagTest)->Apply(zvBenchRepeated);

} // namespace
