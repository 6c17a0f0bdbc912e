/*
 * Checks small numeric helpers used by the DSP code: rounding a size to the nearest power of two,
 * decibel conversion, a gain driven by a ParamSmoother, complex magnitudes and the scrubbing of
 * non-finite samples. Each test feeds known inputs and compares the helper against values worked
 * out independently in the test, often bit for bit, and no test shares state with another.
 */
#include "SampleBuffers.h"
#include "Decibels.h"
#include "ParamSmoother.h"
#include "RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

TEST(FftSize, NearestPowerOfTwo)
{
    // Ties round up. 3 is 1 from both 2 and 4 and gives 4, and 1536 is 512 from both 1024 and 2048
    // and gives 2048. 8820 is 628 above 8192 and 7564 below 16384, so it gives 8192.
    const int cases[][2] = {{1, 1},         {3, 4},       {5, 4},         {6, 8},
                            {512, 512},     {558, 512},   {1536, 2048},   {8820, 8192},
                            {19200, 16384}, {9600, 8192}, {38400, 32768}, {512, 512}};
    for (const auto& c : cases)
        EXPECT_EQ(nearestPowerOfTwo(c[0]), c[1]) << "n = " << c[0];
}

TEST(Decibels, RoundTrip)
{
    // Zero amplitude maps to negative infinity, not to a floor value.
    EXPECT_EQ(ampToDB(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(DBToAmp(0.0f), 1.0f);
    EXPECT_NEAR(ampToDB(0.5f), -6.0206f, 1e-3f);
    // The tolerance is relative. -0.25 comes back as 0.25, so the sign is lost on the way through
    // decibels.
    for (float x : {1e-6f, 0.001f, 0.3f, 1.0f, 2.5f, 100.0f, -0.25f})
        EXPECT_NEAR(DBToAmp(ampToDB(x)), std::fabs(x), std::fabs(x) * 1e-5f);
}

TEST(SampleBuffers, ApplyGainStepsTheSmootherPerSample)
{
    // With no target change the gain holds at 0.5, so every 2.0 becomes exactly 1.0.
    ParamSmoother steady(0.5f, 140.0f, 44100.0f);
    std::vector<float> buf(64, 2.0f);
    SampleBuffers::applyGain(buf.data(), (int)buf.size(), steady);
    for (float v : buf)
        EXPECT_FLOAT_EQ(v, 1.0f);

    ParamSmoother ramp(0.0f, 140.0f, 44100.0f);
    ramp.setTargetValue(1.0f);
    std::vector<float> out(4, 1.0f);
    SampleBuffers::applyGain(out.data(), 4, ramp);
    // out[0] is already above zero, so the smoother steps before the first sample is scaled.
    // out[3] matching getValue() means the smoother is left at the gain of the last sample.
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[0], out[1]);
    EXPECT_LT(out[2], out[3]);
    EXPECT_FLOAT_EQ(out[3], ramp.getValue());

    // A whole glide, in blocks, through to where the ramp has settled: every sample is the
    // input times the one-pole recurrence stepped once per sample, bit for bit. The recurrence
    // is written here from its definition: a time constant of 140 ms at 44.1 kHz.
    ParamSmoother blockwise(1.0f, 140.0f, 44100.0f);
    // The time constant in samples is 0.001 * 140 * 44100 = 6174, so a = exp(-2π/6174) ≈ 0.998983.
    // The test expects bit equality, so a and b are rounded to float as written here.
    const auto a = (float)std::exp(-2.0 * M_PI / (double)(0.001f * 140.0f * 44100.0f));
    const float b = 1.0f - a;
    float value = 1.0f, target = 1.0f;
    std::vector<float> in(512), got(512);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f + 0.001f * (float)i;
    for (int block = 0; block < 2000; ++block)
    {
        // The target drops to 0 at block 10 and rises to 0.75 at block 900. That leaves 1099
        // blocks of 512 samples, about 91 time constants, for the last glide to settle within
        // 1e-4.
        if (block == 10 || block == 900)
        {
            target = block == 10 ? 0.0f : 0.75f;
            blockwise.setTargetValue(target);
        }
        got = in;
        SampleBuffers::applyGain(got.data(), (int)got.size(), blockwise);
        for (size_t i = 0; i < in.size(); ++i)
        {
            // The model steps once before multiplying, matching the order seen in the ramp above.
            value = value * a + target * b;
            ASSERT_EQ(got[i], in[i] * value) << "block " << block << " at " << i;
        }
        ASSERT_EQ(blockwise.getValue(), value);
    }
    EXPECT_NEAR(value, 0.75f, 1e-4f) << "settled";
}

// Magnitudes are the complex absolute value bit for bit: the extremes, inf beside NaN, and a
// million random bit patterns across every exponent.
TEST(SampleBuffers, ComplexToMagnIsTheComplexAbsoluteValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    std::vector<std::complex<float>> spectrum{{0, 0},       {-0.0f, 0},  {3, 4},     {big, big},
                                              {tiny, tiny}, {big, tiny}, {inf, nan}, {nan, -inf},
                                              {nan, 1},     {-inf, 2},   {1e-20f, 0}};
    std::mt19937 rng(7);
    // Raw random bits cover every exponent, including subnormals, infinities and NaNs.
    while (spectrum.size() < 1000000)
    {
        uint32_t bits[2] = {(uint32_t)rng(), (uint32_t)rng()};
        float parts[2];
        std::memcpy(parts, bits, sizeof(parts));
        spectrum.emplace_back(parts[0], parts[1]);
    }

    std::vector<float> magns(spectrum.size());
    SampleBuffers::complexToMagn(spectrum.data(), magns.data(), (int)spectrum.size());
    ASSERT_EQ(magns.size(), spectrum.size());
    for (size_t i = 0; i < spectrum.size(); ++i)
    {
        // std::abs supplies the reference, so the helper must agree with it even for inf beside
        // NaN.
        const float expected = std::abs(spectrum[i]);
        // NaN never compares equal, so for NaN results only NaN-ness is checked, not the payload.
        if (std::isnan(expected))
            ASSERT_TRUE(std::isnan(magns[i])) << i;
        else
            ASSERT_EQ(magns[i], expected) << spectrum[i].real() << ", " << spectrum[i].imag();
    }
}

TEST(SampleBuffers, ReplaceNonFinite)
{
    float s[] = {1.0f, std::numeric_limits<float>::quiet_NaN(),
                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                 -2.0f};
    // The return value counts the replaced samples: NaN, +inf and -inf give 3. Finite values,
    // negatives included, stay untouched.
    EXPECT_EQ(SampleBuffers::replaceNonFinite(s, 5), 3);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], 0.0f);
    EXPECT_EQ(s[2], 0.0f);
    EXPECT_EQ(s[3], 0.0f);
    EXPECT_EQ(s[4], -2.0f);
}
