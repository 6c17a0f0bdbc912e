#include "CrossoverSplitterNBands.h"
#include "FilterTransparentRBJ2X.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>

namespace
{
std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x((size_t)n);
    for (auto& v : x)
        v = dist(rng);
    return x;
}

/** Steady-state complex response at freq: two identical systems driven by cos and sin form
    the response to e^(iwt), which needs no windowing. */
struct BandResponse
{
    std::complex<double> sum;
    std::vector<std::complex<double>> bands;
};

BandResponse measure(float sr, int numBands, const float* cutoffs, double freq)
{
    CrossoverSplitterNBands re(numBands, cutoffs, sr), im(numBands, cutoffs, sr);
    const int n = std::max(1 << 15, (int)(40.0 * sr / freq));
    BandResponse r{0.0, std::vector<std::complex<double>>((size_t)numBands)};
    std::vector<float> a((size_t)numBands), b((size_t)numBands);
    for (int i = 0; i < n; ++i)
    {
        const double ph = 2.0 * M_PI * freq * i / sr;
        re.split((float)std::cos(ph), a.data());
        im.split((float)std::sin(ph), b.data());
        if (i < n - 1)
            continue;
        const auto rot = std::exp(std::complex<double>(0.0, -ph));
        for (int k = 0; k < numBands; ++k)
        {
            r.bands[(size_t)k] = std::complex<double>(a[(size_t)k], b[(size_t)k]) * rot;
            r.sum += r.bands[(size_t)k];
        }
    }
    return r;
}

std::complex<double> allPassResponse(const std::vector<float>& cutoffs, double freq, double sr)
{
    std::vector<std::unique_ptr<FilterTransparentRBJ2X>> re, im;
    for (float c : cutoffs)
    {
        re.push_back(std::make_unique<FilterTransparentRBJ2X>((float)sr, c));
        im.push_back(std::make_unique<FilterTransparentRBJ2X>((float)sr, c));
    }
    const int n = std::max(1 << 15, (int)(40.0 * sr / freq));
    std::complex<double> h = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double ph = 2.0 * M_PI * freq * i / sr;
        float a = (float)std::cos(ph), b = (float)std::sin(ph);
        for (size_t k = 0; k < re.size(); ++k)
        {
            a = re[k]->process(a);
            b = im[k]->process(b);
        }
        h = std::complex<double>(a, b) * std::exp(std::complex<double>(0.0, -ph));
    }
    return h;
}
} // namespace

TEST(Crossover, TwoBandsSumToTheAllPass)
{
    const float sr = 44100.0f;
    float cutoff = 1000.0f;
    for (double freq : {50.0, 200.0, 700.0, 1000.0, 1500.0, 5000.0, 15000.0})
    {
        const auto r = measure(sr, 2, &cutoff, freq);
        EXPECT_NEAR(20.0 * std::log10(std::abs(r.sum)), 0.0, 0.003) << freq;
        const auto ap = allPassResponse({cutoff}, freq, sr);
        EXPECT_NEAR(std::arg(r.sum / ap), 0.0, 1e-3) << freq;
        if (freq == 1000.0)
        {
            for (const auto& band : r.bands)
                EXPECT_NEAR(20.0 * std::log10(std::abs(band)), -6.02, 0.02);
        }
    }
}

TEST(Crossover, ThreeBandsSumToTwoAllPasses)
{
    const float sr = 44100.0f;
    float cutoffs[] = {200.0f, 2000.0f};
    for (double freq : {60.0, 200.0, 900.0, 2000.0, 8000.0})
    {
        const auto r = measure(sr, 3, cutoffs, freq);
        const auto ap = allPassResponse({200.0f, 2000.0f}, freq, sr);
        EXPECT_NEAR(std::abs(r.sum / ap), 1.0, 1e-3) << freq;
        EXPECT_NEAR(std::arg(r.sum / ap), 0.0, 2e-3) << freq;
    }
}

TEST(Crossover, BlockSplitEqualsSampleSplit)
{
    const auto x = noise(20000, 7);
    float cutoff = 1000.0f;
    CrossoverSplitterNBands bySample(2, &cutoff, 44100.0f);
    CrossoverSplitterNBands byBlock(2, &cutoff, 44100.0f);

    std::vector<float> lowRef, highRef;
    for (float v : x)
    {
        float b[2];
        bySample.split(v, b);
        lowRef.push_back(b[0]);
        highRef.push_back(b[1]);
    }

    std::mt19937 rng(3);
    std::uniform_int_distribution<int> len(0, 700);
    std::vector<float> low, high;
    std::vector<float> bands[2];
    size_t pos = 0;
    while (pos < x.size())
    {
        const size_t n = std::min(x.size() - pos, (size_t)len(rng));
        std::vector<float> block(x.begin() + (long)pos, x.begin() + (long)(pos + n));
        byBlock.split(block, bands);
        ASSERT_EQ(bands[0].size(), n);
        low.insert(low.end(), bands[0].begin(), bands[0].end());
        high.insert(high.end(), bands[1].begin(), bands[1].end());
        pos += n;
    }
    EXPECT_EQ(low, lowRef);
    EXPECT_EQ(high, highRef);
}

// One band alone is that band of the full split, for every band of a three-band splitter.
TEST(Crossover, OneBandEqualsThatBandOfTheSplit)
{
    const auto x = noise(6000, 9);
    const float cutoffs[] = {300.0f, 4000.0f};
    for (int band = 0; band < 3; ++band)
    {
        CrossoverSplitterNBands whole(3, cutoffs, 48000.0f);
        CrossoverSplitterNBands single(3, cutoffs, 48000.0f);
        std::vector<float> bands[3], one;
        for (size_t pos = 0; pos < x.size(); pos += 1500)
        {
            const std::vector<float> block(x.begin() + (long)pos, x.begin() + (long)pos + 1500);
            whole.split(block, bands);
            single.splitBand(block, band, &one);
            ASSERT_EQ(one, bands[band]) << "band " << band << " at " << pos;
        }
    }
}

TEST(Crossover, IndicesOutsideTheCrossoversAreIgnored)
{
    float cutoff = 1000.0f;
    CrossoverSplitterNBands s(2, &cutoff, 44100.0f);
    s.setCutoffFreq(1, 5000.0f);
    s.setCutoffFreq(-1, 5000.0f);
    EXPECT_EQ(s.getCutoffFreq(0), 1000.0f);
    EXPECT_EQ(s.getCutoffFreq(1), -1.0f);
    EXPECT_EQ(s.getNumBands(), 2);
}

TEST(Crossover, FewerThanTwoBandsIsSafe)
{
    for (int n : {0, 1})
    {
        CrossoverSplitterNBands s(n, nullptr, 44100.0f);
        s.setCutoffFreq(0, 100.0f);
        s.reset(48000.0f);
        std::vector<float> bands[1];
        std::vector<float> in{1, 2, 3};
        s.split(in, bands);
        float one[1] = {0.0f};
        s.split(0.5f, one);
        if (n == 1)
        {
            EXPECT_EQ(bands[0], in);
            EXPECT_EQ(one[0], 0.5f);
        }
    }
}

// A 20 Hz split far below the sample rate must not add rounding noise: the bands sum to the
// all-pass of the input with a residual far below hearing.
TEST(Crossover, LowCutoffStaysCleanAtHighSampleRates)
{
    for (float sr : {44100.0f, 192000.0f, 384000.0f})
    {
        float cutoff = 20.0f;
        CrossoverSplitterNBands s(2, &cutoff, sr);
        const auto x = noise((int)sr * 2, 17);
        std::vector<float> bands[2];
        s.split(x, bands);
        double err = 0.0, ref = 0.0;
        FilterTransparentRBJ2X ap2(sr, cutoff);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double want = ap2.process(x[i]);
            if (i < x.size() / 2)
                continue;
            const double d = (double)bands[0][i] + bands[1][i] - want;
            err += d * d;
            ref += want * want;
        }
        EXPECT_LT(10.0 * std::log10(err / ref), -70.0) << sr;
    }
}
