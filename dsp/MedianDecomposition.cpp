#include "MedianDecomposition.h"

#include "ShortWindowMedian.h"
#include "TrackedMedian.h"
#include "VectorClones.h"

#include <juce_dsp/maths/juce_FastMathApproximations.h>

#include <algorithm>
#include <cmath>

MedianDecomposition::WindowLengths MedianDecomposition::windowLengthsFor(int fftSize, int overlap,
                                                                         float sampleRate)
{
    const int hop = fftSize / overlap;
    const int d = (int)std::round(sampleRate * 0.2f / (float)hop);
    return {(d % 2 == 0) ? d : d + 1, (int)std::round((float)fftSize * 500.0f / sampleRate)};
}

void MedianDecomposition::prepare(int numBins, WindowLengths newLengths)
{
    lengths = newLengths;
    if (alongTime == nullptr || alongTime->getNumBins() != numBins ||
        alongTime->getWindowLength() != lengths.alongTime)
        alongTime = MedianFilterBank::create(numBins, lengths.alongTime, quantiser);
    else
        alongTime->clear();
    for (int row = 0; row < lengths.alongTime - 1; ++row)
        alongTime->addRow(nullptr);

    frameLevels.reserve((size_t)(numBins + lengths.alongFrequency));
    windowScratch.reserve((size_t)lengths.alongFrequency);
    frequencyMedians.reserve((size_t)numBins);
}

namespace
{
// The per-bin arithmetic, inlined into every loop (and every instruction set's copy of it) that
// uses it, so that the separation's fused loop and the separate ones give the same bits.
#define XQZEV_PER_BIN inline __attribute__((always_inline))

XQZEV_PER_BIN float transientnessOf(float alongFrequency, float alongTime)
{
    const float s = alongTime + alongFrequency;
    return (std::fabs((double)s) > 1e-15) ? alongFrequency / s : 0.0f;
}

/** 0 below a, 1 from b, a squared sine between. Written without branches so that loops run on
    vectors: the sine of a value outside (a, b) is computed and then replaced. */
struct SoftStep
{
    float a, b, k;

    SoftStep(float threshold0, float threshold1)
        : a(threshold0), b(threshold1),
          k((float)(M_PI / (2.0 * ((double)threshold1 - (double)threshold0))))
    {
    }

    /** Then no bin is both sines and transients (r >= a > 0.5 makes 1 - r < a). */
    bool exclusive() const { return a > 0.5f; }

    XQZEV_PER_BIN float operator()(float v) const
    {
        const float s = juce::dsp::FastMathApproximations::sin((v - a) * k);
        float step = s * s;
        step = v < a ? 0.0f : step;
        step = v >= b ? 1.0f : step;
        return step;
    }
};

struct Masks
{
    float sines, transients, noise;
};

template <bool Exclusive>
XQZEV_PER_BIN Masks masksOf(float r, const SoftStep& step)
{
    if constexpr (Exclusive)
    {
        // One of sines and transients is zero (1 - r is exact where r >= 0.5): one sine per bin
        // gives the other, and 1 - s - t taken in float is the double result rounded, bit for
        // bit. A NaN fails both compares and goes to both, as it would through two steps.
        const float v = step(r >= 0.5f ? r : 1.0f - r);
        const float s = r >= 0.5f ? 0.0f : v;
        const float t = r < 0.5f ? 0.0f : v;
        return {s, t, 1.0f - (s + t)};
    }
    else
    {
        const float s = step(1.0f - r);
        const float t = step(r);
        return {s, t, (float)(1.0 - (double)s - (double)t)};
    }
}

#undef XQZEV_PER_BIN
} // namespace

XQZEV_VECTOR_CLONES
void MedianDecomposition::transientnessRange(const float* alongFrequency, const float* alongTime,
                                             int begin, int end, float* out)
{
    for (int i = begin; i < end; ++i)
        out[i] = transientnessOf(alongFrequency[i], alongTime[i]);
}

void MedianDecomposition::startFrameAlongFrequency(SampleSpan x)
{
    // Output j is the median of positions j + half - L + 1 ... j + half. With the frame's bins
    // placed at an offset of L - 1 - half among zeros, that window starts at bin j.
    const int m = (int)x.size();
    const int L = lengths.alongFrequency;
    const int offset = L - 1 - L / 2;
    frameLevels.assign((size_t)(m + L - 1), (int16_t)quantiser.quantise(0.0f));
    quantiser.quantiseRow(x.data(), m, frameLevels.data() + offset);
    frequencyMedians.resize((size_t)m);

    // Two stretches of the frame slide side by side, each from a median of its own, so that the
    // processor overlaps their dependent steps; each window's median is the same either way.
    const int split = m >= 256 ? (m + 1) / 2 : m;
    stretches[0] = {0, split, 0, {}};
    stretches[1] = {split, m, split, {}};
}

void MedianDecomposition::mediansAlongFrequency(int part, int numParts, float* out)
{
    const int L = lengths.alongFrequency;
    const int rank = L / 2;
    const int16_t* bins = frameLevels.data();
    int16_t* medians = frequencyMedians.data();
    Stretch& lower = stretches[0];
    Stretch& upper = stretches[1];
    const int lowerBegin = lower.next, lowerEnd = lower.endOfPart(part, numParts);
    const int upperBegin = upper.next, upperEnd = upper.endOfPart(part, numParts);

    if (L <= ShortWindowMedian::kMaxWindowLength)
    {
        // Row r of the windows starts at bin r.
        auto select = [&](int begin, int end)
        {
            const int16_t* rows[ShortWindowMedian::kMaxWindowLength] = {};
            for (int r = 0; r < L; ++r)
                rows[r] = bins + begin + r;
            ShortWindowMedian::select(rows, L, end - begin, medians + begin);
        };
        select(lowerBegin, lowerEnd);
        select(upperBegin, upperEnd);
    }
    else
    {
        // The window slides one bin at a time: one value leaves, one comes in. A stretch
        // starts from scratch only at its first bin; later parts go on from its last median.
        // Copies the compiler can keep in registers across the loop.
        TrackedMedian a = lower.median, b = upper.median;
        int i = lowerBegin, k = upperBegin;
        auto startAt = [&](TrackedMedian& t, int& j, int stretchBegin, int end)
        {
            if (j == stretchBegin && j < end)
            {
                windowScratch.resize((size_t)L);
                t.start(bins + j, L, rank, windowScratch.data());
                medians[j++] = t.value;
            }
        };
        startAt(a, i, lower.begin, lowerEnd);
        startAt(b, k, upper.begin, upperEnd);
        while (i < lowerEnd && k < upperEnd)
        {
            i = a.slideAlong(bins, i, lowerEnd, L, rank, medians);
            k = b.slideAlong(bins, k, upperEnd, L, rank, medians);
        }
        while (i < lowerEnd)
            i = a.slideAlong(bins, i, lowerEnd, L, rank, medians);
        while (k < upperEnd)
            k = b.slideAlong(bins, k, upperEnd, L, rank, medians);
        lower.median = a;
        upper.median = b;
    }
    lower.next = lowerEnd;
    upper.next = upperEnd;

    for (int j = lowerBegin; j < lowerEnd; ++j)
        out[j] = quantiser.levelCentre(medians[j]);
    for (int j = upperBegin; j < upperEnd; ++j)
        out[j] = quantiser.levelCentre(medians[j]);
}

void MedianDecomposition::mediansAlongTime(const float* newest, int begin, int end, float* out)
{
    alongTime->addRowRange(newest, begin, end);
    alongTime->getMediansRange(out, begin, end);
}

void MedianDecomposition::finishFrameAlongTime()
{
    alongTime->finishRow();
}

XQZEV_VECTOR_CLONES
void MedianDecomposition::softMasks(const float* transientness, int count, float threshold0,
                                    float threshold1, float* sines, float* transients, float* noise)
{
    const SoftStep step(threshold0, threshold1);
    const auto n = (size_t)std::max(count, 0);
    const float* __restrict r = transientness;
    float* __restrict s = sines;
    float* __restrict t = transients;
    float* __restrict o = noise;
    auto run = [&](auto exclusive)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const Masks m = masksOf<exclusive>(r[i], step);
            s[i] = m.sines;
            t[i] = m.transients;
            o[i] = m.noise;
        }
    };
    if (step.exclusive())
        run(std::true_type{});
    else
        run(std::false_type{});
}

XQZEV_VECTOR_CLONES
void MedianDecomposition::maskedSpectra(const float* alongFrequency, const float* alongTime,
                                        const std::complex<float>* spectrum, int count,
                                        float threshold0, float threshold1, bool sinesAlone,
                                        std::complex<float>* first, std::complex<float>* second)
{
    const SoftStep step(threshold0, threshold1);
    const auto n = (size_t)std::max(count, 0);
    const float* __restrict f = alongFrequency;
    const float* __restrict t = alongTime;
    const float* __restrict x = reinterpret_cast<const float*>(spectrum);
    float* __restrict a = reinterpret_cast<float*>(first);
    float* __restrict b = reinterpret_cast<float*>(second);
    auto run = [&](auto exclusive, auto sinesFirst)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const Masks m = masksOf<exclusive>(transientnessOf(f[i], t[i]), step);
            const float m0 = sinesFirst ? m.sines : m.transients;
            const float m1 = (sinesFirst ? m.transients : m.sines) + m.noise;
            a[2 * i] = x[2 * i] * m0;
            a[2 * i + 1] = x[2 * i + 1] * m0;
            b[2 * i] = x[2 * i] * m1;
            b[2 * i + 1] = x[2 * i + 1] * m1;
        }
    };
    // Each case its own loop, so that every one runs on vectors.
    if (step.exclusive())
        sinesAlone ? run(std::true_type{}, std::true_type{}) : run(std::true_type{}, std::false_type{});
    else
        sinesAlone ? run(std::false_type{}, std::true_type{}) : run(std::false_type{}, std::false_type{});
}
