/*
 * Maps a linear-frequency magnitude spectrum onto bands spaced evenly on the bank's Scale type,
 * using triangular filters. hzToTarget rebuilds the cached filter set only when the input size,
 * sample rate or band count changes. applyFilterBank then sums each band's weighted bins. A weight
 * is the part of a triangle's area lying over a bin, divided by that triangle's whole area.
 * computeTriangleAreaBetween works in the member scratch vector, so one FilterBank must not be
 * used by two threads at once.
 */
#include "FilterBank.h"

#include <algorithm>
#include <cmath>

FilterBank::FilterSet::FilterSet(int size, float rate, int count)
    : dataSize(size), sampleRate(rate), numFilters(count), filters((size_t)std::max(count, 0))
{
    for (auto& filter : filters)
        filter.weights.assign((size_t)std::max(size, 0), 0.0f);
}

// scratch holds the five points that computeTriangleAreaBetween sorts; it has to keep exactly five
// entries.
FilterBank::FilterBank(Scale::Type scaleType) : type(scaleType), scratch(5, 0.0f) {}

FilterBank::~FilterBank() = default;

bool FilterBank::needsRebuild(const FilterSet& bank, int dataSize, float sampleRate,
                              int numFilters)
{
    // Written as a negated equality so that a NaN sample rate counts as different.
    return bank.dataSize != dataSize || bank.numFilters != numFilters ||
           !(bank.sampleRate == sampleRate);
}

void FilterBank::hzToTarget(std::vector<float>* result, const std::vector<float>& magns,
                            float sampleRate, int numFilters)
{
    const int dataSize = (int)magns.size();
    // The filter set is built once per input size, rate and band count and then reused on every
    // call.
    if (needsRebuild(hzToTargetBank, dataSize, sampleRate, numFilters))
        createFilterBankHzToTarget(&hzToTargetBank, dataSize, sampleRate, numFilters);
    applyFilterBank(result, magns, hzToTargetBank);
}

void FilterBank::createFilterBankHzToTarget(FilterSet* bank, int dataSize, float sampleRate,
                                            int numFilters)
{
    *bank = FilterSet(dataSize, sampleRate, numFilters);
    if (numFilters <= 0)
        return;

    const float nyquist = sampleRate * 0.5f;
    // maxTarget is the Nyquist frequency on the target scale; the edges are spaced from 0 up to
    // it.
    const float maxTarget = applyScale(nyquist, 0.0f, nyquist);
    // k turns Hz into input-index units: 512 bins at 44100 Hz give 513 / 22050 ≈ 0.02327 per Hz.
    const float k = (float)(((double)dataSize + 1.0) / (double)nyquist);

    // Edge points evenly spaced on the target scale, in input-index units. The factor uses
    // N + 1, so the last edge lands two past the last bin.
    std::vector<float> edges((size_t)numFilters + 2);
    for (int i = 0; i < numFilters + 2; ++i)
    {
        // With 3 filters there are 5 edges, at 0, ¼, ½, ¾ and 1 of maxTarget. Filter m uses edges
        // m, m + 1 and m + 2 as its left, centre and right.
        const float t = ((float)i / (float)(numFilters + 1)) * maxTarget;
        const float hz = applyScaleInv(t, 0.0f, nyquist);
        edges[(size_t)i] = (float)((double)hz * (double)k);
    }
    computeWeights(bank, edges);
}

void FilterBank::computeWeights(FilterSet* bank, const std::vector<float>& edges)
{
    const int dataSize = bank->dataSize;
    for (int m = 0; m < bank->numFilters; ++m)
    {
        float left = edges[(size_t)m];
        const float centre = edges[(size_t)m + 1];
        float right = edges[(size_t)m + 2];
        // A sample rate of 0 or NaN gives no usable edges: such a filter stays empty.
        if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(centre))
            continue;
        // The triangle is widened before the index range is taken, so firstIndex and lastIndex
        // cover the widened span.
        fixSmallTriangles(&left, &right, dataSize);

        auto& filter = bank->filters[(size_t)m];
        // With very few bins the widened triangle can reach below index 0: weights start at 0.
        filter.firstIndex = std::max((int)std::floor(left), 0);
        filter.lastIndex = std::min((int)std::ceil(right), dataSize - 1);

        // This is the area of a triangle of height 1, taken in two halves. For example, left 2,
        // centre 3 and right 5 give 0.5 + 1 = 1.5.
        const double area = ((double)right - centre) * 0.5 + ((double)centre - left) * 0.5;
        for (int j = filter.firstIndex; j <= filter.lastIndex; ++j)
        {
            // lo … hi is bin j's span [j, j + 1], clipped to the triangle.
            const float lo = std::max(left, (float)j);
            const float hi = std::min(right, (float)(j + 1));
            if (right < lo || left > hi)
                continue;

            const float a = computeTriangleAreaBetween(left, centre, right, lo, hi);
            filter.weights[(size_t)j] += (float)((double)a / area);
        }
    }
}

void FilterBank::applyFilterBank(std::vector<float>* result, const std::vector<float>& magns,
                                 const FilterSet& bank)
{
    // Bands whose filters got no weights stay 0.
    result->assign((size_t)std::max(bank.numFilters, 0), 0.0f);

    const int size = (int)magns.size();
    for (int m = 0; m < bank.numFilters; ++m)
    {
        const auto& filter = bank.filters[(size_t)m];
        // This clamp keeps a shorter input from being read past its end when the bank was built
        // for more bins.
        const int last = std::min(filter.lastIndex, size - 1);
        float sum = 0.0f;
        for (int j = std::max(filter.firstIndex, 0); j <= last; ++j)
            sum += magns[(size_t)j] * filter.weights[(size_t)j];
        (*result)[(size_t)m] = sum;
    }
}

float FilterBank::applyScale(float x, float minFreq, float maxFreq) const
{
    const float s0 = Scale::applyScale(type, 0.0f, minFreq, maxFreq);
    const float s1 = Scale::applyScale(type, 1.0f, minFreq, maxFreq);
    // x is normalized to 0 … 1 over minFreq … maxFreq and warped by Scale. The result is then
    // stretched over the range between the warped values at 0 and 1.
    const float a = Scale::applyScale(type, (x - minFreq) / (maxFreq - minFreq), minFreq, maxFreq);
    return (s1 - s0) * a + s0;
}

float FilterBank::applyScaleInv(float y, float minFreq, float maxFreq) const
{
    const float s0 = Scale::applyScale(type, 0.0f, minFreq, maxFreq);
    const float s1 = Scale::applyScale(type, 1.0f, minFreq, maxFreq);
    // This undoes applyScale: y is brought back to 0 … 1 between s0 and s1, unwarped, then mapped
    // back to a frequency.
    const float a = Scale::applyScaleInv(type, (y - s0) / (s1 - s0), minFreq, maxFreq);
    return (maxFreq - minFreq) * a + minFreq;
}

float FilterBank::computeTriangleY(float x0, float x1, float x2, float x)
{
    // The triangle is 0 at and beyond its outer corners and rises to 1 at x1.
    if (x <= x0 || x >= x2)
        return 0.0f;
    if (x <= x1)
        return (x - x0) / (x1 - x0);
    return 1.0f - (x - x1) / (x2 - x1);
}

float FilterBank::computeTriangleAreaBetween(float x0, float x1, float x2, float a, float b)
{
    if (x2 < a || x0 > b)
        return 0.0f;

    // All corners are among the sorted points, so the sum of trapezoids is exact.
    scratch[0] = x0;
    scratch[1] = x1;
    scratch[2] = x2;
    scratch[3] = a;
    scratch[4] = b;
    std::sort(scratch.begin(), scratch.end());

    double area = 0.0;
    for (size_t i = 0; i + 1 < scratch.size(); ++i)
    {
        const float u = scratch[i];
        const float w = scratch[i + 1];
        // Only segments lying inside [a, b] add to the area.
        if (b <= u || a >= w)
            continue;

        const double yu = computeTriangleY(x0, x1, x2, u);
        const double yw = computeTriangleY(x0, x1, x2, w);
        const double lo = std::min(yu, yw);
        const double hi = std::max(yu, yw);
        // Trapezoid: heights 0.5 and 1 over a width of 0.5 give 0.375.
        area += (lo + (hi - lo) * 0.5) * ((double)w - u);
    }
    return (float)area;
}

void FilterBank::fixSmallTriangles(float* left, float* right, int dataSize)
{
    // Triangles narrower than two bins are widened evenly to exactly two. For example, 3.2 … 3.8
    // grows by 0.7 on each side to 2.5 … 4.5. An input of one bin is left as it is.
    if (dataSize <= 1 || *right - *left >= 2.0f)
        return;

    const double grow = (2.0 - ((double)*right - *left)) * 0.5;
    *left = (float)(*left - grow);
    *right = (float)(*right + grow);

    // A widened triangle that sticks out past either end is shifted back inside 0 … dataSize − 1
    // with its width kept. For example, -0.5 … 1.5 becomes 0 … 2.
    if (*left < 0.0f)
    {
        *right -= *left;
        *left = 0.0f;
    }
    if (*right > (float)(dataSize - 1))
    {
        *left -= *right - (float)(dataSize - 1);
        *right = (float)(dataSize - 1);
    }
}
