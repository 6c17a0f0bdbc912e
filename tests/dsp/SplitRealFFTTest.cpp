#include "SplitRealFFT.h"
#include "AllocationCounter.h"
#include "RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> randomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x((size_t)n);
    for (auto& v : x)
        v = u(rng);
    return x;
}

/** Root mean square of a - b over that of b. */
double relativeError(const std::vector<float>& a, const std::vector<float>& b)
{
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < b.size(); ++i)
    {
        num += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
        den += (double)b[i] * b[i];
    }
    return std::sqrt(num / den);
}

/** Every pass of one direction, each cut into ranges of random lengths (1 item at least). */
void runSliced(SplitRealFFT& fft, bool inverse, const float* in, float* out, std::mt19937& rng)
{
    for (int pass = 0; pass < fft.getNumPasses(); ++pass)
    {
        const int items = fft.getPassItems(pass, inverse);
        std::uniform_int_distribution<int> length(1, std::max(items / 3, 1));
        for (int begin = 0; begin < items;)
        {
            const int end = std::min(items, begin + length(rng));
            if (inverse)
                fft.inversePass(pass, begin, end, in, out);
            else
                fft.forwardPass(pass, begin, end, in, out);
            begin = end;
        }
    }
}
} // namespace

// The split transforms give RealFFT's spectra and samples, in its layout and scaling, up to the
// rounding of a few more butterflies; at or below a leaf's size they are RealFFT's to the bit.
// However its passes are cut into ranges, a transform gives the same bits.
TEST(SplitRealFFT, MatchesRealFFTAndIgnoresHowPassesAreSliced)
{
    std::mt19937 rng(3);
    for (int order : {4, 10, SplitRealFFT::kMaxLeafOrder, SplitRealFFT::kMaxWholeOrder,
                      SplitRealFFT::kMaxWholeOrder + 1, SplitRealFFT::kMaxWholeOrder + 2})
    {
        SCOPED_TRACE(order);
        const int n = 1 << order;
        RealFFT reference(order);
        SplitRealFFT split(order);
        ASSERT_EQ(split.getSize(), n);
        ASSERT_EQ(split.getNumLevels(),
                  order > SplitRealFFT::kMaxWholeOrder ? order - SplitRealFFT::kMaxLeafOrder : 0);

        const auto x = randomSignal(n, (unsigned)order);
        std::vector<float> want((size_t)n + 2), got((size_t)n + 2), sliced((size_t)n + 2);
        reference.performRealOnlyForwardTransform(x.data(), want.data());
        split.performRealOnlyForwardTransform(x.data(), got.data());
        runSliced(split, false, x.data(), sliced.data(), rng);
        EXPECT_EQ(got, sliced);
        if (split.getNumLevels() == 0)
        {
            EXPECT_EQ(got, want);
        }
        EXPECT_LT(relativeError(got, want), 2e-7 * order);
        // DC and Nyquist are real.
        EXPECT_EQ(got[1], 0.0f);
        EXPECT_EQ(got[(size_t)n + 1], 0.0f);

        // A spectrum that is not one of real samples (masked, say): the inverse still reads it
        // as RealFFT does, ignoring the imaginary parts of DC and Nyquist.
        auto spectrum = randomSignal(n + 2, (unsigned)order + 100);
        std::vector<float> wantBack((size_t)n), gotBack((size_t)n), slicedBack((size_t)n);
        reference.performRealOnlyInverseTransform(spectrum.data(), wantBack.data());
        const auto input = spectrum;
        split.performRealOnlyInverseTransform(spectrum.data(), gotBack.data());
        EXPECT_EQ(spectrum, input) << "the inverse's input is left as it was";
        runSliced(split, true, spectrum.data(), slicedBack.data(), rng);
        EXPECT_EQ(gotBack, slicedBack);
        if (split.getNumLevels() == 0)
        {
            EXPECT_EQ(gotBack, wantBack);
        }
        EXPECT_LT(relativeError(gotBack, wantBack), 2e-7 * order);

        // And a round trip gives the samples back.
        std::vector<float> back((size_t)n);
        split.performRealOnlyInverseTransform(got.data(), back.data());
        EXPECT_LT(relativeError(back, x), 2e-7 * order);
    }
}

// A leaf is the largest indivisible piece (a whole transform, up to the size that stays whole);
// a level's butterflies come in many items.
TEST(SplitRealFFT, NoIndivisiblePassIsLargerThanALeaf)
{
    for (int order = 3; order <= 17; ++order)
    {
        SplitRealFFT fft(order);
        const int levels = fft.getNumLevels();
        ASSERT_EQ(fft.getNumPasses(), (1 << levels) + levels);
        for (bool inverse : {false, true})
            for (int pass = 0; pass < fft.getNumPasses(); ++pass)
            {
                const bool leaf = inverse ? pass >= levels : pass < (1 << levels);
                const int items = fft.getPassItems(pass, inverse);
                const long long work = fft.getPassWork(pass, inverse);
                if (leaf)
                {
                    EXPECT_EQ(items, 1);
                    EXPECT_EQ(work, (1 << order) >> levels);
                    EXPECT_LE(work, 1 << (levels > 0 ? SplitRealFFT::kMaxLeafOrder
                                                     : SplitRealFFT::kMaxWholeOrder));
                }
                else
                {
                    EXPECT_EQ(items,
                              ((1 << order) >> 2) +
                                  (1 << (inverse ? pass : levels - 1 - (pass - (1 << levels)))));
                    EXPECT_GT(work, 0);
                }
            }
    }
}

TEST(SplitRealFFT, PassesAllocateNothing)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    const int order = SplitRealFFT::kMaxLeafOrder + 3;
    SplitRealFFT fft(order);
    const auto x = randomSignal(1 << order, 1);
    std::vector<float> spectrum((size_t)(1 << order) + 2), back((size_t)(1 << order));
    std::mt19937 rng(9);

    AllocationScope scope;
    fft.performRealOnlyForwardTransform(x.data(), spectrum.data());
    runSliced(fft, true, spectrum.data(), back.data(), rng);
    EXPECT_EQ(scope.getCount(), 0);
}
