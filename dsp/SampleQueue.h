#pragma once

#include "PageArena.h"

#include <algorithm>
#include <vector>

/** FIFO of samples: appended at the back, read and consumed from the front, in a ring so that
    consuming moves nothing. Storage is reserved up front so that steady streaming does not
    allocate. */
class SampleQueue
{
public:
    /** Sets the storage to hold n samples (or what is queued, if more), growing or shrinking. */
    void setCapacity(int n)
    {
        ArenaVector<float> fresh((size_t)std::max(n, count) + 1, 0.0f);
        read(fresh.data(), count);
        ring.swap(fresh);
        head = 0;
    }
    void clear()
    {
        head = 0;
        count = 0;
    }
    int size() const { return count; }

    void append(const float* src, int n)
    {
        grow(n);
        int pos = wrap(head + count);
        for (int done = 0; done < n;)
        {
            const int chunk = std::min(n - done, capacity() - pos);
            std::copy_n(src + done, chunk, ring.data() + pos);
            done += chunk;
            pos = 0;
        }
        count += n;
    }
    void appendZeros(int n)
    {
        grow(n);
        int pos = wrap(head + count);
        for (int done = 0; done < n;)
        {
            const int chunk = std::min(n - done, capacity() - pos);
            std::fill_n(ring.data() + pos, chunk, 0.0f);
            done += chunk;
            pos = 0;
        }
        count += n;
    }

    /** Fills dst with numSamples values: when fewer are queued, zeros come first and the queued
        samples last. Returns the count of queued samples copied. */
    int read(float* dst, int numSamples) const
    {
        const int q = std::min(count, numSamples);
        std::fill_n(dst, numSamples - q, 0.0f);
        float* to = dst + (numSamples - q);
        int pos = head;
        for (int done = 0; done < q;)
        {
            const int chunk = std::min(q - done, capacity() - pos);
            std::copy_n(ring.data() + pos, chunk, to + done);
            done += chunk;
            pos = 0;
        }
        return q;
    }

    void flush(int n)
    {
        if (n >= count)
            clear();
        else if (n > 0)
        {
            head = wrap(head + n);
            count -= n;
        }
    }

private:
    int capacity() const { return (int)ring.size(); }
    int wrap(int i) const { return capacity() == 0 ? 0 : i % capacity(); }

    /** Only a caller that announced too little capacity gets here, while preparing. */
    void grow(int n)
    {
        if (count + n > capacity())
            setCapacity(std::max(count + n, 2 * capacity()));
    }

    ArenaVector<float> ring;
    int head = 0;
    int count = 0;
};
