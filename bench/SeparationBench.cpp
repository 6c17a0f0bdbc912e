#include "MultiOutOverlapAdd.h"
#include "Utils.h"
#include "ZEVProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <random>

// One ZEVProcessor with 512-sample blocks, against its floor: the same two engines with
// identity processing and the same framing. Counters: seconds of audio per CPU second, and
// the heap one prepared instance holds.
namespace
{
constexpr int kBlock = 512;

/** 10 s of music-like material (tones, hits, noise), fed block after block: a repeated
    block would keep the medians' state unrealistically still. */
class Stream
{
public:
    explicit Stream(double rate) : signal((size_t)(rate * 10.0))
    {
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        const int beat = (int)(rate * 0.25);
        for (size_t i = 0; i < signal.size(); ++i)
        {
            const double t = (double)i / rate;
            float v = 0.01f * noise(rng);
            for (int h = 1; h <= 6; ++h)
                v += (float)(0.05 / h * std::sin(2.0 * M_PI * 196.0 * h * t));
            const int sinceHit = (int)(i % (size_t)beat);
            v += 0.5f * noise(rng) * std::exp(-(float)sinceHit / (float)(rate * 0.01));
            signal[i] = v;
        }
    }

    const std::vector<float>& next()
    {
        if (pos + kBlock > signal.size())
            pos = 0;
        block.assign(signal.begin() + (long)pos, signal.begin() + (long)(pos + kBlock));
        pos += kBlock;
        return block;
    }

private:
    std::vector<float> signal;
    std::vector<float> block;
    size_t pos = 0;
};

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
    p.prepareToPlay(rate, kBlock);
    const size_t held = heapInUse() - before;

    Stream stream(rate);
    std::vector<float> out(kBlock);
    for (auto _ : state)
    {
        p.process(stream.next(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)kBlock / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["instance_MB"] = (double)held / 1e6;
}
BENCHMARK(BM_ZEVProcessor)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);

static void BM_SeparationFloor(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    MultiOutOverlapAdd first(Utils::nearestPowerOfTwo((int)(rate / 5.0)), 4, 2, true, true);
    MultiOutOverlapAdd second(Utils::nearestPowerOfTwo((int)(rate / 86.0)), 4, 2, true, true);
    Stream stream(rate);
    std::vector<std::vector<float>> a, b;
    for (auto _ : state)
    {
        first.feed(stream.next());
        first.flushOutSamples(first.getOutSamples(&a, kBlock));
        second.feed(a[1]);
        second.flushOutSamples(second.getOutSamples(&b, kBlock));
        benchmark::DoNotOptimize(b[0].data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)kBlock / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SeparationFloor)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);
