#pragma once

#include <algorithm>
#include <vector>

/** The values of a sliding window kept in order, so that any rank is read at once: each step
    removes the value that leaves and inserts the one that enters (a binary search and a short
    move). Exact, and fast for the windows of tens of values the studio separation slides. */
class SortedWindow
{
public:
    void reserve(int capacity) { values.reserve((size_t)capacity); }
    void clear() { values.clear(); }
    int size() const { return (int)values.size(); }

    void insert(float v) { values.insert(std::upper_bound(values.begin(), values.end(), v), v); }
    /** Removes `leaving` (which must be held) and inserts `entering` in one pass: the values
        between the two places move by one, and in a slowly changing signal those are few. */
    void replace(float leaving, float entering)
    {
        float* v = values.data();
        const auto n = values.size();
        auto i = firstNotBelow(leaving);
        if (entering > leaving)
            for (; i + 1 < n && v[i + 1] < entering; ++i)
                v[i] = v[i + 1];
        else
            for (; i > 0 && v[i - 1] > entering; --i)
                v[i] = v[i - 1];
        v[i] = entering;
    }

    /** The value at the share q (0 … 1) of the ordered window: 0.5 is the median, the upper
        one for an even count. Not empty. */
    float quantile(float q) const
    {
        const int n = size();
        return values[(size_t)std::min(n - 1, (int)((float)n * q))];
    }

private:
    /** std::lower_bound without branches: on these windows the comparisons are coin tosses
        that a predictor keeps getting wrong. */
    size_t firstNotBelow(float x) const
    {
        const float* base = values.data();
        size_t length = values.size();
        while (length > 1)
        {
            const size_t half = length / 2;
            base = base[half - 1] < x ? base + half : base;
            length -= half;
        }
        return (size_t)(base - values.data()) + (size_t)(length == 1 && *base < x);
    }

    std::vector<float> values;
};
