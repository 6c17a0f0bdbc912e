/*
 * Checks the Utils helpers against fixed expectations: rounding to the nearest power of two,
 * removing and inserting runs in a vector, decibel conversion and the normalized dB scale,
 * smoothed gain, complex magnitudes and the replacement of non-finite samples. Each test builds
 * its own inputs and stands alone. The gain test also drives a ParamSmoother, stepping an
 * identical twin by hand as the reference.
 */
#include "ParamSmoother.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

TEST(Utils, NearestPowerOfTwo)
{
    // Each pair is an input and the power of two it should give. The ties 6 (two from 4 and from
    // 8) and 1536 (512 from 1024 and from 2048) show that a tie rounds up. Otherwise the nearer
    // power wins, as 5 and 558 show.
    const int cases[][2] = {{1, 1},       {3, 4},       {5, 4},         {6, 8},
                            {512, 512},   {558, 512},   {1536, 2048},   {8820, 8192},
                            {19200, 16384}, {9600, 8192}, {38400, 32768}, {512, 512}};
    for (const auto& c : cases)
        EXPECT_EQ(Utils::nearestPowerOfTwo(c[0]), c[1]) << "n = " << c[0];
}

TEST(Utils, RemoveValuesCyclic)
{
    std::vector<float> buf{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Index 5 with count 3 takes out 3, 4 and 5: the run ends at the given index and reaches back
    // count elements.
    Utils::removeValuesCyclic(&buf, 5, 3);
    EXPECT_EQ(buf, (std::vector<float>{0, 1, 2, 6, 7, 8, 9}));

    buf = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A negative index wraps from the end: -1 is index 9, so the run ending there takes out 8 and
    // 9.
    Utils::removeValuesCyclic(&buf, -1, 2);
    EXPECT_EQ(buf, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));

    // A run that wraps past the end: 9, 0 and 1 go; the ring order of the rest is kept, with
    // the elements after the run moved down by the count.
    buf = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Utils::removeValuesCyclic(&buf, 1, 3);
    EXPECT_EQ(buf, (std::vector<float>{3, 4, 5, 6, 7, 8, 2}));

    // A count of the whole length or more empties the buffer instead of wrapping round a second
    // time.
    for (int count : {10, 11})
    {
        buf = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        Utils::removeValuesCyclic(&buf, 5, count);
        EXPECT_TRUE(buf.empty());
    }
}

TEST(Utils, InsertValuesAppendsAtLength)
{
    std::vector<float> buf{1, 2};
    // Index 2 of a two-element vector is one past the last, so the three copies are appended.
    Utils::insertValues(&buf, 2, 3, 7.0f);
    EXPECT_EQ(buf, (std::vector<float>{1, 2, 7, 7, 7}));
    Utils::insertValues(&buf, 0, 1, 9.0f);
    EXPECT_EQ(buf.front(), 9.0f);
}

TEST(Utils, DecibelsRoundTrip)
{
    // Zero amplitude has no finite level and gives minus infinity, while 0 dB is unit gain.
    EXPECT_EQ(Utils::ampToDB(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(Utils::DBToAmp(0.0f), 1.0f);
    // 20 * log10(0.5) is about -6.0206.
    EXPECT_NEAR(Utils::ampToDB(0.5f), -6.0206f, 1e-3f);
    // The round trip returns the magnitude, so -0.25 comes back as 0.25. The tolerance is relative
    // to each value.
    for (float x : {1e-6f, 0.001f, 0.3f, 1.0f, 2.5f, 100.0f, -0.25f})
        EXPECT_NEAR(Utils::DBToAmp(Utils::ampToDB(x)), std::fabs(x), std::fabs(x) * 1e-5f);

    std::vector<float> out;
    // Each magnitude goes to dB and then onto 0..1 over -119 to 10 dB. For 1.0, that is 0 dB, the
    // result is (0 + 119) / (10 + 119) = 119/129. Zero and 1e-16 (-320 dB) lie below the floor and
    // give 0, as does the floor itself.
    Utils::normalizedYTodB({0.0f, 1e-16f, 1.0f, Utils::DBToAmp(-119.0f)}, -119.0f, 10.0f, &out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(out[2], 119.0f / 129.0f, 1e-6f);
    EXPECT_NEAR(out[3], 0.0f, 1e-5f);
    // The inverse takes the normalized 119/129 back to amplitude 1.
    EXPECT_NEAR(Utils::normalizedYTodBInv(119.0f / 129.0f, -119.0f, 10.0f), 1.0f, 1e-5f);
}

TEST(Utils, ApplyGainStepsTheSmootherPerSample)
{
    // With no target change the smoother holds its start value, so every sample is 2 times 0.5.
    ParamSmoother steady(0.5f, 140.0f, 44100.0f);
    std::vector<float> buf(64, 2.0f);
    Utils::applyGain(buf, &buf, &steady);
    for (float v : buf)
        EXPECT_FLOAT_EQ(v, 1.0f);

    // Ramping from 0 towards 1, each sample takes the next step. The gains rise through the block,
    // and the last one equals the smoother's value afterwards.
    ParamSmoother ramp(0.0f, 140.0f, 44100.0f);
    ramp.setTargetValue(1.0f);
    std::vector<float> ones(4, 1.0f), out(4);
    Utils::applyGain(ones, &out, &ramp);
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[0], out[1]);
    EXPECT_LT(out[2], out[3]);
    EXPECT_FLOAT_EQ(out[3], ramp.getValue());

    // A whole glide, in blocks, through to where the ramp has settled: every sample is the
    // input times the smoother stepped once per sample, bit for bit.
    ParamSmoother blockwise(1.0f, 140.0f, 44100.0f), reference(1.0f, 140.0f, 44100.0f);
    std::vector<float> in(512), got(512);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f + 0.001f * (float)i;
    for (int block = 0; block < 2000; ++block)
    {
        // Both smoothers get the same targets in the same blocks. Any mismatch therefore means
        // applyGain steps the smoother a different number of times, or in a different order, than
        // once per sample.
        if (block == 10 || block == 900)
        {
            const float target = block == 10 ? 0.0f : 0.75f;
            blockwise.setTargetValue(target);
            reference.setTargetValue(target);
        }
        Utils::applyGain(in, &got, &blockwise);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(got[i], in[i] * reference.process()) << "block " << block << " at " << i;
        // The smoothers must also end each block in the same state, so the next block starts from
        // the same value.
        ASSERT_EQ(blockwise.getValue(), reference.getValue());
    }
}

// Magnitudes are the complex absolute value bit for bit: the extremes, inf beside NaN, and a
// million random bit patterns across every exponent.
TEST(Utils, ComplexToMagnIsTheComplexAbsoluteValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    std::vector<std::complex<float>> spectrum{{0, 0},      {-0.0f, 0},  {3, 4},     {big, big},
                                              {tiny, tiny}, {big, tiny}, {inf, nan}, {nan, -inf},
                                              {nan, 1},     {-inf, 2},   {1e-20f, 0}};
    std::mt19937 rng(7);
    // Random 32-bit patterns read as floats reach every exponent, denormals, infinities and NaNs.
    // memcpy does the reinterpretation without breaking aliasing rules.
    while (spectrum.size() < 1000000)
    {
        uint32_t bits[2] = {(uint32_t)rng(), (uint32_t)rng()};
        float parts[2];
        std::memcpy(parts, bits, sizeof(parts));
        spectrum.emplace_back(parts[0], parts[1]);
    }

    std::vector<float> magns;
    Utils::complexToMagn(&magns, spectrum);
    ASSERT_EQ(magns.size(), spectrum.size());
    for (size_t i = 0; i < spectrum.size(); ++i)
    {
        const float expected = std::abs(spectrum[i]);
        // NaN never compares equal, so a NaN expectation only asks for a NaN result. Every other
        // value must match exactly.
        if (std::isnan(expected))
            ASSERT_TRUE(std::isnan(magns[i])) << i;
        else
            ASSERT_EQ(magns[i], expected) << spectrum[i].real() << ", " << spectrum[i].imag();
    }
}

TEST(Utils, ReplaceNonFinite)
{
    float s[] = {1.0f, std::numeric_limits<float>::quiet_NaN(),
                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                 -2.0f};
    // The return value is the number replaced. NaN, +inf and -inf each become 0, while finite
    // values, negative ones included, stay.
    EXPECT_EQ(Utils::replaceNonFinite(s, 5), 3);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], 0.0f);
    EXPECT_EQ(s[2], 0.0f);
    EXPECT_EQ(s[3], 0.0f);
    EXPECT_EQ(s[4], -2.0f);
}
