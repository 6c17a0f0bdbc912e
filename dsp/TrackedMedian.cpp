#include "TrackedMedian.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

void TrackedMedian::start(const int16_t* w, int n, int rank, int16_t* scratch)
{
    std::copy_n(w, n, scratch);
    std::nth_element(scratch, scratch + rank, scratch + n);
    value = scratch[rank];
    below = (int)std::count_if(w, w + n, [&](int16_t x) { return x < value; });
    at = (int)std::count(w, w + n, value);
}

int TrackedMedian::slideAlong(const int16_t* row, int from, int to, int n, int rank,
                              int16_t* medians)
{
    int j = from;
#if defined(__SSE2__)
    if (to - j >= 8)
    {
        // Eight slides counted at once as if the median stayed: each window's counts are the
        // running sums of what came in and went out. Where one no longer holds the rank, the
        // windows before it keep the median and that one moves alone, below.
        const __m128i v = _mm_set1_epi16(value);
        const auto load = [](const int16_t* p)
        { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i added = load(row + j + n - 1);
        const __m128i removed = load(row + j - 1);
        // Compares give -1 for true.
        __m128i b = _mm_sub_epi16(_mm_cmplt_epi16(removed, v), _mm_cmplt_epi16(added, v));
        __m128i a = _mm_sub_epi16(_mm_cmpeq_epi16(removed, v), _mm_cmpeq_epi16(added, v));
        const auto runningSum = [](__m128i x)
        {
            x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
            x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
            return _mm_add_epi16(x, _mm_slli_si128(x, 8));
        };
        b = _mm_add_epi16(runningSum(b), _mm_set1_epi16((int16_t)below));
        a = _mm_add_epi16(runningSum(a), _mm_set1_epi16((int16_t)at));
        // The median stays while below <= rank < below + at.
        const __m128i t = _mm_sub_epi16(_mm_set1_epi16((int16_t)rank), b);
        const __m128i stays =
            _mm_and_si128(_mm_cmpgt_epi16(t, _mm_set1_epi16(-1)), _mm_cmpgt_epi16(a, t));
        const unsigned moves = ~(unsigned)_mm_movemask_epi8(stays) & 0xffffu;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(medians + j), v);
        if (moves == 0)
        {
            below = (int16_t)_mm_extract_epi16(b, 7);
            at = (int16_t)_mm_extract_epi16(a, 7);
            return j + 8;
        }
        const int kept = __builtin_ctz(moves) / 2;
        if (kept > 0)
        {
            int16_t belows[8], ats[8];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(belows), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ats), a);
            below = belows[kept - 1];
            at = ats[kept - 1];
            j += kept;
        }
        // Then the window that moves it.
    }
#endif
    update(row[j + n - 1], true, row[j - 1], row + j, n, rank);
    medians[j] = value;
    return j + 1;
}

namespace
{
using Nearest = TrackedMedian::Nearest;

// The scans, one set per instruction set: the nearest value to m below or above it in w[0 .. n)
// (-1 or 32767 if none) and how many of w[0 .. n) equal it, in one pass.
namespace plain
{
template <bool Above>
Nearest nearest(const int16_t* w, int n, int16_t m)
{
    Nearest best{(int16_t)(Above ? 0x7fff : -1), 0};
    for (int i = 0; i < n; ++i)
    {
        if (!(Above ? w[i] > m : w[i] < m))
            continue;
        if (w[i] == best.value)
            ++best.count;
        else if (Above ? w[i] < best.value : w[i] > best.value)
            best = {w[i], 1};
    }
    return best;
}
} // namespace plain

#if defined(__SSE2__)
namespace sse2
{
constexpr int kLanes = 8;

inline __m128i load(const int16_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

/** The minimum (Above) or maximum of eight lanes. */
template <bool Above>
int16_t fold(__m128i v)
{
    auto closer = [](__m128i a, __m128i b) {
        return Above ? _mm_min_epi16(a, b) : _mm_max_epi16(a, b);
    };
    v = closer(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = closer(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = closer(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return (int16_t)_mm_cvtsi128_si32(v);
}

/** The sum of four 32-bit lanes. */
int sum32(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

/** Each lane keeps the nearest value it has seen on one side of m and how often it saw it; a
    lane that meets a nearer value starts counting again. Only values on that side count, so
    the fillers for "none" never do. */
template <bool Above>
struct LaneNearest
{
    __m128i vm, none, best, count;

    explicit LaneNearest(int16_t m)
        : vm(_mm_set1_epi16(m)), none(_mm_set1_epi16(Above ? 0x7fff : -1)), best(none),
          count(_mm_setzero_si128())
    {
    }

    /** Takes the lanes of x that `take` marks. */
    void add(__m128i x, __m128i take)
    {
        const __m128i side =
            _mm_and_si128(take, Above ? _mm_cmpgt_epi16(x, vm) : _mm_cmplt_epi16(x, vm));
        const __m128i candidate = _mm_or_si128(_mm_and_si128(side, x), _mm_andnot_si128(side, none));
        const __m128i next = Above ? _mm_min_epi16(best, candidate) : _mm_max_epi16(best, candidate);
        const __m128i kept = _mm_and_si128(count, _mm_cmpeq_epi16(best, next));
        // Compares give -1 for true: subtracting counts one.
        count = _mm_sub_epi16(kept, _mm_and_si128(side, _mm_cmpeq_epi16(x, next)));
        best = next;
    }

    /** The nearest of all lanes, and the counts of the lanes that hold it. Lane counts may pass
        32767 only for windows of over 262000 values: summed in 32 bits. */
    static Nearest fold(__m128i best, __m128i count)
    {
        const int16_t value = sse2::fold<Above>(best);
        const __m128i mine = _mm_and_si128(count, _mm_cmpeq_epi16(best, _mm_set1_epi16(value)));
        return {value, sum32(_mm_madd_epi16(mine, _mm_set1_epi16(1)))};
    }
};

template <bool Above>
Nearest nearest(const int16_t* w, int n, int16_t m)
{
    LaneNearest<Above> lanes(m);
    const __m128i all = _mm_set1_epi16(-1);
    const int whole = n / kLanes * kLanes;
    for (int i = 0; i < whole; i += kLanes)
        lanes.add(load(w + i), all);
    if (whole < n)
    {
        // A window that is not a whole number of vectors ends with a vector that overlaps the
        // one before: only its new lanes are taken.
        const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        lanes.add(load(w + n - kLanes),
                  _mm_cmpgt_epi16(lane, _mm_set1_epi16((int16_t)(whole + kLanes - n - 1))));
    }
    return LaneNearest<Above>::fold(lanes.best, lanes.count);
}
} // namespace sse2

#if defined(__x86_64__) && defined(__GNUC__)
#define XQZEV_AVX2_SCANS 1
// The same scan sixteen values at a time, for processors that have AVX2: integer compares,
// minima and sums give the same answers as the eight-lane version.
namespace avx2
{
constexpr int kLanes = 16;

__attribute__((target("avx2"))) inline __m256i load(const int16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

/** The sixteen-lane LaneNearest. */
template <bool Above>
struct LaneNearest
{
    __m256i vm, none, best, count;

    __attribute__((target("avx2"))) explicit LaneNearest(int16_t m)
        : vm(_mm256_set1_epi16(m)), none(_mm256_set1_epi16(Above ? 0x7fff : -1)), best(none),
          count(_mm256_setzero_si256())
    {
    }

    __attribute__((target("avx2"))) void add(__m256i x, __m256i take)
    {
        const __m256i side = _mm256_and_si256(
            take, Above ? _mm256_cmpgt_epi16(x, vm) : _mm256_cmpgt_epi16(vm, x));
        const __m256i candidate = _mm256_blendv_epi8(none, x, side);
        const __m256i next =
            Above ? _mm256_min_epi16(best, candidate) : _mm256_max_epi16(best, candidate);
        const __m256i kept = _mm256_and_si256(count, _mm256_cmpeq_epi16(best, next));
        count = _mm256_sub_epi16(kept, _mm256_and_si256(side, _mm256_cmpeq_epi16(x, next)));
        best = next;
    }

    /** The halves folded lane by lane: the nearer value, with the counts of each half that
        holds it. */
    __attribute__((target("avx2"))) Nearest fold() const
    {
        const __m128i bestLo = _mm256_castsi256_si128(best);
        const __m128i bestHi = _mm256_extracti128_si256(best, 1);
        const __m128i folded =
            Above ? _mm_min_epi16(bestLo, bestHi) : _mm_max_epi16(bestLo, bestHi);
        const __m128i counts = _mm_add_epi16(
            _mm_and_si128(_mm256_castsi256_si128(count), _mm_cmpeq_epi16(bestLo, folded)),
            _mm_and_si128(_mm256_extracti128_si256(count, 1), _mm_cmpeq_epi16(bestHi, folded)));
        return sse2::LaneNearest<Above>::fold(folded, counts);
    }
};

template <bool Above>
__attribute__((target("avx2"))) Nearest nearest(const int16_t* w, int n, int16_t m)
{
    if (n < kLanes)
        return sse2::nearest<Above>(w, n, m);
    LaneNearest<Above> lanes(m);
    const __m256i all = _mm256_set1_epi16(-1);
    const int whole = n / kLanes * kLanes;
    for (int i = 0; i < whole; i += kLanes)
        lanes.add(load(w + i), all);
    if (whole < n)
    {
        const __m256i lane =
            _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        lanes.add(load(w + n - kLanes),
                  _mm256_cmpgt_epi16(lane, _mm256_set1_epi16((int16_t)(whole + kLanes - n - 1))));
    }
    return lanes.fold();
}
} // namespace avx2
#endif
#endif

} // namespace

std::vector<TrackedMedian::Scans> TrackedMedian::available()
{
    std::vector<Scans> sets{{plain::nearest<false>, plain::nearest<true>}};
#if defined(__SSE2__)
    sets.push_back({sse2::nearest<false>, sse2::nearest<true>});
#endif
#if defined(XQZEV_AVX2_SCANS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        sets.push_back({avx2::nearest<false>, avx2::nearest<true>});
#endif
    return sets;
}

// Constant-initialised, so that a median used before the choice below is still right.
TrackedMedian::Scans TrackedMedian::scans{plain::nearest<false>, plain::nearest<true>};

namespace
{
// The widest set the processor runs, chosen once as the library loads.
const bool chosen = [] {
    TrackedMedian::scans = TrackedMedian::available().back();
    return true;
}();
} // namespace
