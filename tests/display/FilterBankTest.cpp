/*
 * Tests FilterBank, which turns a spectrum of bins into a given number of points on a LOG or
 * LINEAR scale. It does this through triangular filters, each with a first and last bin index and
 * weights. hzToTarget builds the filter set for its input size, sample rate and point count,
 * reuses it while all three stay the same, and applies it. getHzToTargetBank exposes the set in
 * use.
 */
#include "FilterBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace
{
// The display's case: 1025 bins of a 2048-point transform onto 256 LOG points.
constexpr int numBins = 1025;
constexpr int numPoints = 256;

// A filter whose triangle lies wholly inside the bins has weights summing to one, so it passes a
// constant through unchanged.
float sumWeights(const FilterBank::FilterSet::Filter& filter)
{
    return std::accumulate(filter.weights.begin(), filter.weights.end(), 0.0f);
}

// Values run from 1 to just under 2 and differ in every bin, so any change in the weights shows up
// in the output.
std::vector<float> ramp(int n)
{
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = 1.0f + (float)i / (float)n;
    return v;
}
} // namespace

TEST(FilterBankTest, WeightsOfFiltersInsideTheBinsSumToOne)
{
    for (const auto type : {Scale::LOG, Scale::LINEAR})
    {
        FilterBank bank(type);
        FilterBank::FilterSet set;
        bank.createFilterBankHzToTarget(&set, numBins, 44100.0f, numPoints);
        ASSERT_EQ((int)set.filters.size(), numPoints);

        int inside = 0;
        for (int m = 0; m < numPoints; ++m)
        {
            const auto& filter = set.filters[(size_t)m];
            ASSERT_GE(filter.firstIndex, 0);
            ASSERT_LE(filter.lastIndex, numBins - 1);
            // Every filter spans at least two bins, however narrow its triangle was.
            EXPECT_GE(filter.lastIndex - filter.firstIndex, 2) << "type " << type << " m " << m;
            // Only filters ending before the last bin are held to a unit sum, since one reaching
            // the last bin may have lost part of its triangle.
            if (filter.lastIndex < numBins - 1)
            {
                EXPECT_NEAR(sumWeights(filter), 1.0f, 1e-5) << "type " << type << " m " << m;
                ++inside;
            }
        }
        EXPECT_GT(inside, numPoints / 2) << "type " << type;
        // The top filter runs past the last bin and loses that part.
        EXPECT_LT(sumWeights(set.filters.back()), 1.0f - 1e-4f) << "type " << type;
    }
}

TEST(FilterBankTest, ConstantInputGivesTheConstantWhereFiltersAreWhole)
{
    FilterBank bank(Scale::LOG);
    std::vector<float> result;
    // With a constant 0.25 as input, whole filters must return 0.25, and cut filters can only lose
    // weight, never exceed it.
    bank.hzToTarget(&result, std::vector<float>(numBins, 0.25f), 44100.0f, numPoints);
    ASSERT_EQ(result.size(), (size_t)numPoints);

    const auto& set = bank.getHzToTargetBank();
    for (int m = 0; m < numPoints; ++m)
    {
        if (set.filters[(size_t)m].lastIndex < numBins - 1)
            EXPECT_NEAR(result[(size_t)m], 0.25f, 1e-6) << m;
        else
            EXPECT_LE(result[(size_t)m], 0.25f + 1e-6f) << m;
    }
    EXPECT_LT(result.back(), 0.25f * (1.0f - 1e-4f));
}

// computeTriangleAreaBetween integrates, over [a, b], a triangle with feet at x0 and x2 and a peak
// of height one at x1. Example: for 0.5 to 1.5 on the 0, 1, 2 triangle, the whole area of 1 loses
// two corners of 0.5 × 0.5 / 2 = 0.125 each, which leaves 0.75.
TEST(FilterBankTest, TriangleAreas)
{
    FilterBank bank(Scale::LOG);
    struct Case
    {
        float x0, x1, x2, a, b, area;
    };
    const Case cases[] = {
        {0, 1, 2, 0, 2, 1.0f}, // the whole triangle
        {0, 1, 2, 0, 1, 0.5f}, // its rising half
        {0, 1, 2, 3, 4, 0.0f}, // beside it
        {0, 1, 2, 0.5f, 1.5f, 0.75f},
        {0, 1, 3, -5, 5, 1.5f},     // an asymmetric triangle inside a wide interval
        {2, 3, 4, 0, 2.5f, 0.125f}, // an interval ending on the rising edge
    };
    for (const auto& c : cases)
        EXPECT_NEAR(bank.computeTriangleAreaBetween(c.x0, c.x1, c.x2, c.a, c.b), c.area, 1e-6)
            << c.x0 << " " << c.x1 << " " << c.x2 << " [" << c.a << ", " << c.b << "]";
}

// Per the cases, a triangle narrower than two bins is made two bins wide around its middle, then
// shifted to stay within 0 and dataSize − 1. So 10 to 10.5, with middle 10.25, becomes 9.25 to
// 11.25, and 98.7 to 99.1 becomes 97.9 to 99.9 and is moved back to end at 99.
TEST(FilterBankTest, SmallTrianglesAreWidenedInsideTheBins)
{
    struct Case
    {
        float left, right;
        int dataSize;
        float fixedLeft, fixedRight;
    };
    const Case cases[] = {
        {0.2f, 0.6f, 100, 0.0f, 2.0f},      // shifted right off index 0
        {98.7f, 99.1f, 100, 97.0f, 99.0f},  // shifted left off the last index
        {10.0f, 10.5f, 100, 9.25f, 11.25f}, // widened about its middle
        {10.0f, 13.0f, 100, 10.0f, 13.0f},  // wide enough already
        {0.2f, 0.6f, 1, 0.2f, 0.6f},        // a single value: nothing to widen over
    };
    for (const auto& c : cases)
    {
        float left = c.left;
        float right = c.right;
        FilterBank::fixSmallTriangles(&left, &right, c.dataSize);
        EXPECT_NEAR(left, c.fixedLeft, 1e-5) << c.left << " " << c.right;
        EXPECT_NEAR(right, c.fixedRight, 1e-5) << c.left << " " << c.right;
    }
}

TEST(FilterBankTest, WeightsAreReusedForTheSameSizesAndRebuiltOtherwise)
{
    const auto input = ramp(numBins);
    FilterBank bank(Scale::LOG);
    std::vector<float> at44, again, at48;
    bank.hzToTarget(&at44, input, 44100.0f, numPoints);
    // If this address is unchanged after the second call, the set was reused rather than built
    // again.
    const float* weights = bank.getHzToTargetBank().filters[10].weights.data();

    bank.hzToTarget(&again, input, 44100.0f, numPoints);
    EXPECT_EQ(again, at44);
    EXPECT_EQ(bank.getHzToTargetBank().filters[10].weights.data(), weights) << "rebuilt";

    bank.hzToTarget(&at48, input, 48000.0f, numPoints);
    EXPECT_EQ(bank.getHzToTargetBank().sampleRate, 48000.0f);
    EXPECT_NE(at48, at44);
    // A fresh bank at 48 kHz gives the same output, so the rebuild carries nothing over from the
    // 44.1 kHz weights.
    FilterBank fresh(Scale::LOG);
    std::vector<float> fresh48;
    fresh.hzToTarget(&fresh48, input, 48000.0f, numPoints);
    EXPECT_EQ(at48, fresh48);

    // Another input size or output count rebuilds too.
    std::vector<float> other;
    bank.hzToTarget(&other, ramp(2049), 48000.0f, numPoints);
    EXPECT_EQ(bank.getHzToTargetBank().dataSize, 2049);
    bank.hzToTarget(&other, ramp(2049), 48000.0f, 128);
    EXPECT_EQ(other.size(), 128u);
    EXPECT_EQ(bank.getHzToTargetBank().numFilters, 128);
}

TEST(FilterBankTest, TinyAndEmptyInputsStayInBounds)
{
    // With two or three bins the widened triangles would reach below index 0.
    for (const int n : {0, 1, 2, 3})
    {
        FilterBank bank(Scale::LOG);
        std::vector<float> result;
        bank.hzToTarget(&result, std::vector<float>((size_t)n, 1.0f), 44100.0f, numPoints);
        ASSERT_EQ(result.size(), (size_t)numPoints);
        for (const auto& filter : bank.getHzToTargetBank().filters)
        {
            // Each filter is either empty, with its last index below its first, or starts at index
            // 0 or later. With n = 0 there is no valid index at all.
            EXPECT_TRUE(filter.lastIndex < filter.firstIndex || filter.firstIndex >= 0) << n;
            EXPECT_LE(filter.lastIndex, n - 1);
        }
        for (const float v : result)
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f + 1e-6f) << n;
    }

    FilterBank bank(Scale::LOG);
    std::vector<float> result;
    bank.hzToTarget(&result, std::vector<float>(numBins, 1.0f), 0.0f, 16);
    EXPECT_EQ(result, std::vector<float>(16, 0.0f)) << "a zero sample rate gives silence";
}
