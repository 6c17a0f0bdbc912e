/*
 * Edits a delay ring when its length changes: removal copies the kept elements, in ring order,
 * into a new vector of the smaller size, and insertion fills a run with one value.
 */
#include "DelayRing.h"

#include <cstddef>

namespace DelayRing
{
template <typename Vector> void removeValuesCyclic(Vector* buf, int index, int count)
{
    const int n = (int)buf->size();
    if ((unsigned)count >= (unsigned)n)
    {
        buf->clear();
        return;
    }

    const int m = n - count;
    Vector kept((size_t)m, 0.0f);
    if (index < 0)
        index += n;

    // src is the first kept element and dst is its new slot, count places earlier and wrapped into
    // the new size; e.g. n 5, index 0, count 2 drops slots 4 and 0, and slots 1, 2, 3 land at 2,
    // 0, 1.
    int src = index + 1;
    int dst = src - count;
    while (dst < 0)
        dst += m;

    for (int i = 0; i < m; ++i)
    {
        src %= n;
        dst %= m;
        kept[(size_t)dst] = (*buf)[(size_t)src];
        ++src;
        ++dst;
    }
    buf->swap(kept);
}

template <typename Vector> void insertValues(Vector* buf, int index, int count, float value)
{
    buf->insert(buf->begin() + index, (size_t)count, value);
}

template void removeValuesCyclic(std::vector<float>*, int, int);
template void removeValuesCyclic(ArenaVector<float>*, int, int);
template void insertValues(std::vector<float>*, int, int, float);
template void insertValues(ArenaVector<float>*, int, int, float);
} // namespace DelayRing
