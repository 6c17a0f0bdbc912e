#include "LinkwitzRileyFilter.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace
{
using Type = LinkwitzRileyFilter::Type;

/** The second-order all-pass whose poles the pair shares, in double: what the low-pass plus
    the high-pass must sum to. */
class AllPass
{
public:
    AllPass(float sampleRate, float cutoff)
    {
        section.setCoeffs(Type::lowPass, sampleRate, cutoff, 0.707f);
    }
    double process(double x)
    {
        const double y = section.a2 * x + section.a1 * x1 + x2 - section.a1 * y1 - section.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    BiquadSection section;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

/** Steady-state complex response at freq of a system built by make(): two copies driven by cos
    and sin form the response to e^(iwt), which needs no windowing. */
template <typename Make> std::complex<double> response(Make make, float sr, double freq)
{
    auto re = make();
    auto im = make();
    const int n = std::max(1 << 15, (int)(40.0 * sr / freq));
    std::complex<double> h = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double ph = 2.0 * M_PI * freq * i / sr;
        const double a = re.process((float)std::cos(ph));
        const double b = im.process((float)std::sin(ph));
        h = std::complex<double>(a, b) * std::exp(std::complex<double>(0.0, -ph));
    }
    return h;
}

struct Pair
{
    LinkwitzRileyFilter low, high;
    Pair(float sr, float cutoff) : low(Type::lowPass, sr, cutoff), high(Type::highPass, sr, cutoff)
    {
    }
    double process(double x) { return (double)low.process((float)x) + high.process((float)x); }
};
} // namespace

TEST(Crossover, LowPassAtOneKilohertz)
{
    LinkwitzRileyFilter dc(Type::lowPass, 44100.0f, 1000.0f);
    float y = 0.0f;
    for (int i = 0; i < 20000; ++i)
        y = dc.process(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-4f);

    for (Type type : {Type::lowPass, Type::highPass})
    {
        const auto h = response([&] { return LinkwitzRileyFilter(type, 44100.0f, 1000.0f); },
                                44100.0f, 1000.0);
        EXPECT_NEAR(20.0 * std::log10(std::abs(h)), -6.02, 0.02);
    }
}

// Low-pass plus high-pass is flat within 0.003 dB and has the all-pass's phase.
TEST(Crossover, TheTwoBandsSumToTheAllPass)
{
    const float sr = 44100.0f, cutoff = 1000.0f;
    for (double freq : {50.0, 200.0, 700.0, 1000.0, 1500.0, 5000.0, 15000.0})
    {
        const auto sum = response([&] { return Pair(sr, cutoff); }, sr, freq);
        EXPECT_NEAR(20.0 * std::log10(std::abs(sum)), 0.0, 0.003) << freq;
        const auto ap = response([&] { return AllPass(sr, cutoff); }, sr, freq);
        EXPECT_NEAR(std::arg(sum / ap), 0.0, 1e-3) << freq;
    }
}

TEST(Crossover, BlocksEqualSamplesAndKeepTheMemories)
{
    const auto x = signals::noise(20000, 7, 1.0f, signals::Spread::uniform);
    LinkwitzRileyFilter bySample(Type::highPass, 44100.0f, 1000.0f);
    LinkwitzRileyFilter byBlock(Type::highPass, 44100.0f, 1000.0f);
    std::vector<float> reference;
    for (float v : x)
        reference.push_back(bySample.process(v));

    // Blocks of random lengths, empty ones included, and a change of cutoff and back midway.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> len(0, 700);
    std::vector<float> y;
    for (size_t pos = 0; pos < x.size();)
    {
        const size_t n = std::min(x.size() - pos, (size_t)len(rng));
        std::vector<float> block(x.begin() + (long)pos, x.begin() + (long)(pos + n));
        byBlock.process(block.data(), (int)block.size());
        ASSERT_EQ(block.size(), n);
        y.insert(y.end(), block.begin(), block.end());
        byBlock.setCutoffFreq(2000.0f);
        byBlock.setCutoffFreq(1000.0f);
        pos += n;
    }
    EXPECT_EQ(y, reference);

    // A history reset by a change of cutoff would start again from 0.
    LinkwitzRileyFilter f(Type::lowPass, 44100.0f, 1000.0f);
    for (int i = 0; i < 100; ++i)
        f.process(1.0f);
    f.setCutoffFreq(2000.0f);
    EXPECT_GT(f.process(1.0f), 0.5f);
}

TEST(Crossover, CutoffsAtOrAboveNyquistStayStable)
{
    for (float sr : {8000.0f, 22050.0f, 44100.0f})
        for (float cutoff : {sr * 0.49f, sr * 0.5f, sr * 0.75f, 20000.0f, 1e6f})
            for (Type type : {Type::lowPass, Type::highPass})
            {
                LinkwitzRileyFilter f(type, sr, cutoff);
                float peak = 0.0f;
                for (int i = 0; i < 50000; ++i)
                {
                    const float x = (i % 97 == 0) ? 1.0f : std::sin(0.3f * (float)i);
                    const float y = f.process(x);
                    ASSERT_TRUE(std::isfinite(y));
                    peak = std::max(peak, std::fabs(y));
                }
                EXPECT_LT(peak, 10.0f) << sr << " " << cutoff;
            }
}

// A 20 Hz split far below the sample rate must not add rounding noise: the bands sum to the
// all-pass of the input with a residual far below hearing.
TEST(Crossover, LowCutoffStaysCleanAtHighSampleRates)
{
    for (float sr : {44100.0f, 192000.0f, 384000.0f})
    {
        Pair pair(sr, 20.0f);
        AllPass allPass(sr, 20.0f);
        const auto x = signals::noise((int)sr * 2, 17, 1.0f, signals::Spread::uniform);
        double err = 0.0, ref = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double got = pair.process(x[i]);
            const double want = allPass.process(x[i]);
            if (i < x.size() / 2)
                continue;
            err += (got - want) * (got - want);
            ref += want * want;
        }
        EXPECT_LT(10.0 * std::log10(err / ref), -70.0) << sr;
    }
}
