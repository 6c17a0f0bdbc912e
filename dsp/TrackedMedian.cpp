#include "TrackedMedian.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void TrackedMedian::start(const int16_t* w, int n, int rank, int16_t* scratch)
{
    std::copy_n(w, n, scratch);
    std::nth_element(scratch, scratch + rank, scratch + n);
    value = scratch[rank];
    below = (int)std::count_if(w, w + n, [&](int16_t x) { return x < value; });
    at = (int)std::count(w, w + n, value);
}

#if defined(__SSE2__)
namespace
{
constexpr int kLanes = 8;

inline __m128i load(const int16_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

/** Runs f over w[0 .. n) eight values at a time. A window that is not a whole number of vectors
    ends with a vector that overlaps the one before; f gets the lanes that are new in it. */
template <typename F>
void forEachVector(const int16_t* w, int n, F&& f)
{
    const int whole = n / kLanes * kLanes;
    const __m128i all = _mm_set1_epi16(-1);
    for (int i = 0; i < whole; i += kLanes)
        f(load(w + i), all);
    if (whole < n)
    {
        const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        const __m128i fresh = _mm_cmpgt_epi16(lane, _mm_set1_epi16((int16_t)(whole + kLanes - n - 1)));
        f(load(w + n - kLanes), fresh);
    }
}
/** The nearest value to m on one side of it: the smallest above, or the largest below.
    Minimum and maximum may see a value twice; only a count needs the overlap masked. */
template <bool Above>
int16_t nearest(const int16_t* w, int n, int16_t m)
{
    const __m128i vm = _mm_set1_epi16(m);
    const __m128i none = _mm_set1_epi16(Above ? 0x7fff : -1);
    auto closer = [](__m128i a, __m128i b) {
        return Above ? _mm_min_epi16(a, b) : _mm_max_epi16(a, b);
    };
    __m128i best = none;
    forEachVector(w, n, [&](__m128i x, __m128i) {
        const __m128i side = Above ? _mm_cmpgt_epi16(x, vm) : _mm_cmplt_epi16(x, vm);
        best = closer(best, _mm_or_si128(_mm_and_si128(side, x), _mm_andnot_si128(side, none)));
    });
    best = closer(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = closer(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    best = closer(best, _mm_shufflelo_epi16(best, _MM_SHUFFLE(2, 3, 0, 1)));
    return (int16_t)_mm_cvtsi128_si32(best);
}
} // namespace

int16_t TrackedMedian::largestBelow(const int16_t* w, int n, int16_t m)
{
    return nearest<false>(w, n, m);
}

int16_t TrackedMedian::smallestAbove(const int16_t* w, int n, int16_t m)
{
    return nearest<true>(w, n, m);
}

int TrackedMedian::countOf(const int16_t* w, int n, int16_t m)
{
    const __m128i vm = _mm_set1_epi16(m);
    __m128i sum = _mm_setzero_si128();
    forEachVector(w, n, [&](__m128i x, __m128i fresh) {
        sum = _mm_sub_epi16(sum, _mm_and_si128(fresh, _mm_cmpeq_epi16(x, vm)));
    });
    // Lane counts may pass 32767 only for windows of over 262000 values: summed in 32 bits.
    sum = _mm_madd_epi16(sum, _mm_set1_epi16(1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}
#else
int16_t TrackedMedian::largestBelow(const int16_t* w, int n, int16_t m)
{
    int16_t best = -1;
    for (int i = 0; i < n; ++i)
        if (w[i] < m)
            best = std::max(best, w[i]);
    return best;
}

int16_t TrackedMedian::smallestAbove(const int16_t* w, int n, int16_t m)
{
    int16_t best = 0x7fff;
    for (int i = 0; i < n; ++i)
        if (w[i] > m)
            best = std::min(best, w[i]);
    return best;
}

int TrackedMedian::countOf(const int16_t* w, int n, int16_t m)
{
    return (int)std::count(w, w + n, m);
}
#endif
