#pragma once

#include "PageArena.h"

#include <algorithm>
#include <vector>

/** Fixed-capacity ring. The stored count is (write - read) mod capacity, so a ring whose
    write position has wrapped onto its read position counts as empty. */
template <typename T> class CircularBuffer
{
public:
    ~CircularBuffer() = default;

    void reset(int capacity)
    {
        storage.assign((size_t)capacity, T());
        readPos = 0;
        writePos = 0;
    }

    int getCapacity() const { return (int)storage.size(); }

    void push(const T* src, int n)
    {
        copyIn(src, n, writePos);
        writePos = wrap(writePos + n);
    }

    void peek(T* dst, int n) const
    {
        const int cap = getCapacity();
        int pos = readPos;
        while (n > 0)
        {
            const int chunk = std::min(n, cap - pos);
            std::copy_n(storage.data() + pos, chunk, dst);
            dst += chunk;
            n -= chunk;
            pos = 0;
        }
    }

    void overwrite(const T* src, int n) { copyIn(src, n, readPos); }

    /** Adds the products a[i] * b[i], each rounded before it is added, to the n values from
        offset past the read position on. */
    void addProducts(const T* a, const T* b, int n, int offset = 0)
    {
        const int cap = getCapacity();
        int pos = wrap(readPos + offset);
        while (n > 0)
        {
            const int chunk = std::min(n, cap - pos);
            T* dst = storage.data() + pos;
            for (int i = 0; i < chunk; ++i)
                dst[i] += a[i] * b[i];
            a += chunk;
            b += chunk;
            n -= chunk;
            pos = 0;
        }
    }

    void advance(int n) { readPos = wrap(readPos + n); }

    int getAvailable() const { return wrap(writePos - readPos); }

private:
    int wrap(int i) const
    {
        const int cap = getCapacity();
        int r = i % cap;
        return r < 0 ? r + cap : r;
    }

    void copyIn(const T* src, int n, int pos)
    {
        const int cap = getCapacity();
        while (n > 0)
        {
            const int chunk = std::min(n, cap - pos);
            std::copy_n(src, chunk, storage.data() + pos);
            src += chunk;
            n -= chunk;
            pos = 0;
        }
    }

    ArenaVector<T> storage;
    int readPos = 0;
    int writePos = 0;
};
