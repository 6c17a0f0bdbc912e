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
    /** v must be held. */
    void erase(float v) { values.erase(std::lower_bound(values.begin(), values.end(), v)); }

    /** The value at the share q (0 … 1) of the ordered window: 0.5 is the median, the upper
        one for an even count. Not empty. */
    float quantile(float q) const
    {
        const int n = size();
        return values[(size_t)std::min(n - 1, (int)((float)n * q))];
    }

private:
    std::vector<float> values;
};
