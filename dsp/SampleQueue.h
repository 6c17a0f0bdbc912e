#pragma once

#include <algorithm>
#include <vector>

/** FIFO of samples: appended at the back, read and consumed from the front.
    Storage is reserved up front so that steady streaming does not allocate. */
class SampleQueue
{
public:
    /** Sets the storage to hold n samples (or what is queued, if more), growing or shrinking. */
    void setCapacity(int n)
    {
        std::vector<float> fresh;
        fresh.reserve(std::max((size_t)n, data.size()));
        fresh.assign(data.begin(), data.end());
        data.swap(fresh);
    }
    void clear() { data.clear(); }
    int size() const { return (int)data.size(); }

    void append(const float* src, int n) { data.insert(data.end(), src, src + n); }
    void appendZeros(int n) { data.insert(data.end(), (size_t)n, 0.0f); }

    /** Fills dst with numSamples values: when fewer are queued, zeros come first and the queued
        samples last. Returns the count of queued samples copied. */
    int read(float* dst, int numSamples) const
    {
        const int q = size();
        if (q < numSamples)
        {
            std::fill_n(dst, numSamples - q, 0.0f);
            std::copy_n(data.data(), q, dst + (numSamples - q));
            return q;
        }
        std::copy_n(data.data(), numSamples, dst);
        return numSamples;
    }

    void flush(int n)
    {
        if (n >= size())
            data.clear();
        else if (n > 0)
            data.erase(data.begin(), data.begin() + n);
    }

private:
    std::vector<float> data;
};
