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
}

void MedianDecomposition::mediansAlongFrequency(int begin, int end, float* out)
{
    const int L = lengths.alongFrequency;
    const int16_t* bins = frameLevels.data() + begin;
    int16_t* medians = frequencyMedians.data() + begin;
    const int m = end - begin;
    if (m <= 0)
        return;

    if (L <= ShortWindowMedian::kMaxWindowLength)
    {
        // Row r of the windows starts at bin r.
        const int16_t* rows[ShortWindowMedian::kMaxWindowLength];
        for (int r = 0; r < L; ++r)
            rows[r] = bins + r;
        ShortWindowMedian::select(rows, L, m, medians);
    }
    else
    {
        // The window slides one bin at a time: one value leaves, one comes in. Two stretches
        // of the range slide side by side, each from a median of its own, so that the processor
        // overlaps their dependent steps; each window's median is the same either way.
        windowScratch.resize((size_t)L);
        const int rank = L / 2;
        const int split = m >= 256 ? (m + 1) / 2 : m;
        TrackedMedian first, second;
        first.start(bins, L, rank, windowScratch.data());
        if (split < m)
            second.start(bins + split, L, rank, windowScratch.data());
        // Copies the compiler can keep in registers across the loop.
        TrackedMedian a = first, b = second;
        medians[0] = a.value;
        if (split < m)
            medians[split] = b.value;
        const int16_t* upper = bins + split;
        const int steps = m - split; // the second stretch is never the longer one
        for (int j = 1; j < steps; ++j)
        {
            a.update(bins[j + L - 1], true, bins[j - 1], bins + j, L, rank);
            b.update(upper[j + L - 1], true, upper[j - 1], upper + j, L, rank);
            medians[j] = a.value;
            medians[split + j] = b.value;
        }
        for (int j = std::max(1, steps); j < split; ++j)
        {
            a.update(bins[j + L - 1], true, bins[j - 1], bins + j, L, rank);
            medians[j] = a.value;
        }
    }

    for (int j = begin; j < end; ++j)
        out[j] = quantiser.levelCentre(frequencyMedians[(size_t)j]);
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
        // Then no bin is both sines and transients (r >= a > 0.5 makes 1 - r < a): one of the
        // two is zero, and 1 - s - t taken in float is the double result rounded, bit for bit.
        for (size_t i = 0; i < n; ++i)
        {
            s[i] = softStep(1.0f - r[i]);
            t[i] = softStep(r[i]);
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
