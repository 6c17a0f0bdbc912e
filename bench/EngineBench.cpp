#include "MultiOutOverlapAdd.h"
#include "PassThroughStep.h"
#include "RealFFT.h"
#include "SplitRealFFT.h"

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
// What the work units stand for: a whole transform of n points against the split transform's
// passes (a leaf counts its points, a level of butterflies getPassWork). Args: order, pass,
// inverse; pass -1 is the whole transform, and with order alone RealFFT's.
static void BM_RealFFT(benchmark::State& state)
{
    const int order = (int)state.range(0);
    RealFFT fft(order);
    std::vector<float> x((size_t)1 << order, 0.25f), spectrum(x.size() + 2, 0.25f);
    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform(x.data(), spectrum.data());
        fft.performRealOnlyInverseTransform(spectrum.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["ns_per_unit"] = benchmark::Counter(
        2.0 * (double)(1 << order),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RealFFT)->Arg(13)->Arg(14)->Arg(15)->Arg(16);

static void BM_SplitRealFFTPass(benchmark::State& state)
{
    const int order = (int)state.range(0);
    const int pass = (int)state.range(1);
    const bool inverse = state.range(2) != 0;
    SplitRealFFT fft(order);
    std::vector<float> x((size_t)1 << order, 0.25f), spectrum(x.size() + 2, 0.25f);
    fft.performRealOnlyForwardTransform(x.data(), spectrum.data());
    long long work = 0;
    for (int p = 0; p < fft.getNumPasses(); ++p)
        if (pass < 0 || p == pass)
            work += fft.getPassWork(p, inverse);
    for (auto _ : state)
    {
        for (int p = 0; p < fft.getNumPasses(); ++p)
            if (pass < 0 || p == pass)
            {
                const int items = fft.getPassItems(p, inverse);
                if (inverse)
                    fft.inversePass(p, 0, items, spectrum.data(), x.data());
                else
                    fft.forwardPass(p, 0, items, x.data(), spectrum.data());
            }
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(spectrum.data());
    }
    state.counters["ns_per_unit"] = benchmark::Counter(
        (double)work, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SplitRealFFTPass)
    ->ArgsProduct({{15, 16}, {-1, 0, 4, 5}, {0, 1}})
    ->Args({14, 0, 0})
    ->Args({14, 2, 0})
    ->Args({14, 0, 1})
    ->Args({14, 1, 1});
