#pragma once

#include "Scale.h"

#include <vector>

/** Resamples a spectrum of linearly spaced bins onto points evenly spaced on a display scale
    with triangular filters whose weights are each bin's share of the triangle's area.
    The weights are cached and rebuilt only when the input size, sample rate or
    output count changes. One thread at a time. */
class FilterBank
{
public:
    /** The triangular filters for one input size, rate and output count. */
    class FilterSet
    {
    public:
        struct Filter
        {
            std::vector<float> weights;
            int firstIndex = -1;
            int lastIndex = -1;
        };

        FilterSet() = default;
        FilterSet(int dataSize, float sampleRate, int numFilters);

        int dataSize = 0;
        float sampleRate = 0.0f;
        int numFilters = 0;
        std::vector<Filter> filters;
    };

    explicit FilterBank(Scale::Type type);
    ~FilterBank();

    /** From linear bins (bin 0 at 0 Hz, the last at sampleRate / 2) to numFilters points evenly
        spaced on the target scale. result is resized to numFilters. */
    void hzToTarget(std::vector<float>* result, const std::vector<float>& magns, float sampleRate,
                    int numFilters);

    void createFilterBankHzToTarget(FilterSet* bank, int dataSize, float sampleRate,
                                    int numFilters);
    static void applyFilterBank(std::vector<float>* result, const std::vector<float>& magns,
                                const FilterSet& bank);

    /** Target-scale position of frequency x over [minFreq, maxFreq], and its inverse. */
    float applyScale(float x, float minFreq, float maxFreq) const;
    float applyScaleInv(float y, float minFreq, float maxFreq) const;

    /** Height at x of the triangle 0 at x0, 1 at x1, 0 at x2. */
    static float computeTriangleY(float x0, float x1, float x2, float x);
    /** Exact area under that triangle between a and b. */
    float computeTriangleAreaBetween(float x0, float x1, float x2, float a, float b);
    /** Widens a triangle's base to at least two input values, kept inside [0, dataSize - 1]
        when dataSize allows. */
    static void fixSmallTriangles(float* left, float* right, int dataSize);

    const FilterSet& getHzToTargetBank() const { return hzToTargetBank; }

private:
    static bool needsRebuild(const FilterSet& bank, int dataSize, float sampleRate, int numFilters);
    void computeWeights(FilterSet* bank, const std::vector<float>& edges);

    FilterSet hzToTargetBank;
    Scale::Type type;
    std::vector<float> scratch;
};
