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

void MedianDecomposition::transientnessRange(const float* alongFrequency, const float* alongTime,
                                             int begin, int end, float* out)
{
    for (int i = begin; i < end; ++i)
    {
        const float s = alongTime[i] + alongFrequency[i];
        out[i] = (std::fabs((double)s) > 1e-15) ? alongFrequency[i] / s : 0.0f;
    }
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
        auto slide = [&](TrackedMedian& t, int j)
        {
            t.update(bins[j + L - 1], true, bins[j - 1], bins + j, L, rank);
            medians[j] = t.value;
        };
        for (; i < lowerEnd && k < upperEnd; ++i, ++k)
        {
            slide(a, i);
            slide(b, k);
        }
        for (; i < lowerEnd; ++i)
            slide(a, i);
        for (; k < upperEnd; ++k)
            slide(b, k);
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
    const float a = threshold0;
    const float b = threshold1;
    const float k = (float)(M_PI / (2.0 * ((double)b - (double)a)));

    // Written without branches so that the loop runs on vectors: the sine of a value outside
    // (a, b) is computed and then replaced.
    auto softStep = [&](float v)
    {
        const float s = juce::dsp::FastMathApproximations::sin((v - a) * k);
        float step = s * s;
        step = v < a ? 0.0f : step;
        step = v >= b ? 1.0f : step;
        return step;
    };

    const auto n = (size_t)std::max(count, 0);
    const float* __restrict r = transientness;
    float* __restrict s = sines;
    float* __restrict t = transients;
    float* __restrict o = noise;
    if (a > 0.5f)
    {
        // Then no bin is both sines and transients (r >= a > 0.5 makes 1 - r < a, and 1 - r is
        // exact there): one sine per bin gives the one that is not zero, and 1 - s - t taken in
        // float is the double result rounded, bit for bit. A NaN fails both compares and goes
        // to both, as it would through two steps.
        for (size_t i = 0; i < n; ++i)
        {
            const float step = softStep(r[i] >= 0.5f ? r[i] : 1.0f - r[i]);
            s[i] = r[i] >= 0.5f ? 0.0f : step;
            t[i] = r[i] < 0.5f ? 0.0f : step;
            o[i] = 1.0f - (s[i] + t[i]);
        }
    }
    else
    {
        for (size_t i = 0; i < n; ++i)
        {
            s[i] = softStep(1.0f - r[i]);
            t[i] = softStep(r[i]);
            o[i] = (float)(1.0 - (double)s[i] - (double)t[i]);
        }
    }
}
