#include "MultiOutOverlapAdd.h"
#include "PassThroughStep.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

// The FFT floor of the separation: the engine with identity processing, 512-sample blocks.
// "audio_s_per_cpu_s" is seconds of 44.1 kHz audio processed per CPU second.
static void BM_MultiOutOverlapAddIdentity(benchmark::State& state)
{
    const int fftSize = (int)state.range(0);
    const int block = 512;
    PassThroughStep step;
    MultiOutOverlapAdd engine(2, step);
    engine.prepare(fftSize, 4, block);
    std::vector<float> in((size_t)block);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (auto& v : in)
        v = dist(rng);
    std::vector<float> out0((size_t)block), out1((size_t)block);
    float* const outputs[] = {out0.data(), out1.data()};

    for (auto _ : state)
    {
        engine.process(in, outputs);
        benchmark::DoNotOptimize(out0.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)block / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MultiOutOverlapAddIdentity)->Arg(8192)->Arg(512);
