#include "MultiOutOverlapAdd.h"
#include "MusicStream.h"
#include "PassThroughStep.h"
#include "RealFFT.h"
#include "ZEVProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

// One ZEVProcessor with 512-sample blocks, frames spread over their hops as the plug-in runs
// it (second argument 1) or whole as the renderer does (0), against its floor: the same two
// engines with identity processing and the same framing. Counters: seconds of audio per CPU second, and
// the heap one prepared instance holds.
namespace
{
constexpr int kBlock = 512;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}
} // namespace

static void BM_ZEVProcessor(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const size_t before = heapInUse();
    ZEVProcessor p;
    p.prepare(rate, kBlock, {state.range(1) != 0});
    const size_t held = heapInUse() - before;

    MusicStream stream(rate, kBlock);
    std::vector<float> out(kBlock);
    for (auto _ : state)
    {
        p.process(stream.next(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)kBlock / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["instance_MB"] = (double)held / 1e6;
}
BENCHMARK(BM_ZEVProcessor)->ArgsProduct({{44100, 48000, 96000, 192000}, {1, 0}});

static void BM_SeparationFloor(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    PassThroughStep step;
    MultiOutOverlapAdd first(2, step);
    first.prepare(nearestPowerOfTwo((int)(rate / 5.0)), 4, kBlock);
    MultiOutOverlapAdd second(2, step);
    second.prepare(nearestPowerOfTwo((int)(rate / 86.0)), 4, kBlock);
    MusicStream stream(rate, kBlock);
    std::vector<float> a0(kBlock), a1(kBlock), b0(kBlock), b1(kBlock);
    float* const firstOutputs[] = {a0.data(), a1.data()};
    float* const secondOutputs[] = {b0.data(), b1.data()};
    for (auto _ : state)
    {
        first.process(stream.next(), firstOutputs);
        second.process(a1, secondOutputs);
        benchmark::DoNotOptimize(b0.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)kBlock / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SeparationFloor)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);
