/*
 * Checks the filters by their outputs: DC and cutoff gain of a low pass, and flat types leaving a
 * signal unchanged. It also checks that history is kept across an empty block and a cutoff change,
 * and that output stays bounded for cutoffs at or above Nyquist.
 */
#include "FilterRBJ1X.h"
#include "FilterRBJ2X.h"
#include "FilterTransparentRBJ2X.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
/** Steady-state magnitude of a type-0/1 2X filter at freq, driven by cos and sin. */
double magnitude(int type, float sr, float cutoff, double freq)
{
    // A cos and a sin input at one frequency come out with the same gain, 90 degrees apart. After
    // 2^15 samples the test takes the transient to have decayed, so hypot of the two outputs is
    // the gain at freq.
    FilterRBJ2X re(type, sr, cutoff), im(type, sr, cutoff);
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < (1 << 15); ++i)
    {
        const double ph = 2.0 * M_PI * freq * i / sr;
        a = re.process((float)std::cos(ph));
        b = im.process((float)std::sin(ph));
    }
    return std::hypot((double)a, (double)b);
}
} // namespace

TEST(Filters, LowPass2XAtOneKilohertz)
{
    FilterRBJ2X dc(FilterRBJ::LOW_PASS, 44100.0f, 1000.0f);
    float y = 0.0f;
    for (int i = 0; i < 20000; ++i)
        y = dc.process(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-4f);

    // -6.02 dB is a gain of one half at the cutoff itself.
    EXPECT_NEAR(20.0 * std::log10(magnitude(FilterRBJ::LOW_PASS, 44100.0f, 1000.0f, 1000.0)),
                -6.02, 0.02);
}

TEST(Filters, FlatTypesPassTheSignal)
{
    for (int type : {FilterRBJ::PEAKING_EQ, FilterRBJ::LOW_SHELF, FilterRBJ::HIGH_SHELF})
    {
        FilterRBJ1X f(type, 44100.0f, 3000.0f);
        for (int i = 0; i < 1000; ++i)
        {
            const float x = std::sin(0.05f * (float)i) + 0.3f * std::cos(1.3f * (float)i);
            // Built from type, rate and cutoff alone, these types must pass each sample unchanged
            // to within 1e-5, from the first.
            EXPECT_NEAR(f.process(x), x, 1e-5f) << "type " << type;
        }
    }
}

TEST(Filters, EmptyVectorKeepsHistory)
{
    FilterRBJ2X a(FilterRBJ::HIGH_PASS, 48000.0f, 500.0f);
    FilterRBJ2X b(FilterRBJ::HIGH_PASS, 48000.0f, 500.0f);
    std::vector<float> sig{1, -2, 3, 0.5f}, empty;
    a.process(&sig);
    for (float x : {1.0f, -2.0f, 3.0f, 0.5f})
        b.process(x);
    a.process(&empty);
    EXPECT_TRUE(empty.empty());
    // The empty vector changed nothing, so both filters hold the same history and agree exactly.
    EXPECT_EQ(a.process(0.25f), b.process(0.25f));
}

TEST(Filters, CutoffChangeKeepsHistory)
{
    FilterRBJ2X f(FilterRBJ::LOW_PASS, 44100.0f, 1000.0f);
    for (int i = 0; i < 100; ++i)
        f.process(1.0f);
    f.setCutoffFreq(2000.0f);
    // A reset history would give a first output close to 0, not close to the settled value.
    EXPECT_GT(f.process(1.0f), 0.5f);
}

TEST(Filters, CutoffsAtOrAboveNyquistStayStable)
{
    for (float sr : {8000.0f, 22050.0f, 44100.0f})
        for (float cutoff : {sr * 0.49f, sr * 0.5f, sr * 0.75f, 20000.0f, 1e6f})
            for (int type : {FilterRBJ::LOW_PASS, FilterRBJ::HIGH_PASS})
            {
                FilterRBJ2X f(type, sr, cutoff);
                FilterTransparentRBJ2X ap(sr, cutoff);
                float peak = 0.0f;
                for (int i = 0; i < 50000; ++i)
                {
                    // An impulse every 97 samples rides on a sine. ASSERT ends the case at the
                    // first non-finite output, and the peak of the two summed outputs must stay
                    // under 10.
                    const float x = (i % 97 == 0) ? 1.0f : std::sin(0.3f * (float)i);
                    const float y = f.process(x) + ap.process(x);
                    ASSERT_TRUE(std::isfinite(y));
                    peak = std::max(peak, std::fabs(y));
                }
                EXPECT_LT(peak, 10.0f) << sr << " " << cutoff << " " << type;
            }
}
