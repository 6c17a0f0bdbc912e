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

namespace
{
// The scans, one set per instruction set: the nearest value to m below or above it in w[0 .. n)
// (-1 or 32767 if none) and how many of w[0 .. n) equal m.
namespace plain
{
template <bool Above>
int16_t nearest(const int16_t* w, int n, int16_t m)
{
    int16_t best = Above ? 0x7fff : -1;
    for (int i = 0; i < n; ++i)
        if (Above ? w[i] > m && w[i] < best : w[i] < m && w[i] > best)
            best = w[i];
    return best;
}

int countOf(const int16_t* w, int n, int16_t m)
{
    return (int)std::count(w, w + n, m);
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
    return fold<Above>(best);
}

int countOf(const int16_t* w, int n, int16_t m)
{
    const __m128i vm = _mm_set1_epi16(m);
    __m128i sum = _mm_setzero_si128();
    forEachVector(w, n, [&](__m128i x, __m128i fresh) {
        sum = _mm_sub_epi16(sum, _mm_and_si128(fresh, _mm_cmpeq_epi16(x, vm)));
    });
    // Lane counts may pass 32767 only for windows of over 262000 values: summed in 32 bits.
    return sum32(_mm_madd_epi16(sum, _mm_set1_epi16(1)));
}
} // namespace sse2

#if defined(__x86_64__) && defined(__GNUC__)
#define XQZEV_AVX2_SCANS 1
// The same scans sixteen values at a time, for processors that have AVX2. Integer compares,
// minima and sums: the same answers as the eight-lane versions.
namespace avx2
{
constexpr int kLanes = 16;

__attribute__((target("avx2"))) inline __m256i load(const int16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool Above>
__attribute__((target("avx2"))) inline __m256i closer(__m256i best, __m256i x, __m256i vm,
                                                      __m256i none)
{
    const __m256i side = Above ? _mm256_cmpgt_epi16(x, vm) : _mm256_cmpgt_epi16(vm, x);
    const __m256i candidate = _mm256_blendv_epi8(none, x, side);
    return Above ? _mm256_min_epi16(best, candidate) : _mm256_max_epi16(best, candidate);
}

template <bool Above>
__attribute__((target("avx2"))) int16_t nearest(const int16_t* w, int n, int16_t m)
{
    if (n < kLanes)
        return sse2::nearest<Above>(w, n, m);
    const __m256i vm = _mm256_set1_epi16(m);
    const __m256i none = _mm256_set1_epi16(Above ? 0x7fff : -1);
    __m256i best = none;
    const int whole = n / kLanes * kLanes;
    for (int i = 0; i < whole; i += kLanes)
        best = closer<Above>(best, load(w + i), vm, none);
    // Minimum and maximum may see the overlap of the last vector twice.
    if (whole < n)
        best = closer<Above>(best, load(w + n - kLanes), vm, none);
    const __m128i lo = _mm256_castsi256_si128(best);
    const __m128i hi = _mm256_extracti128_si256(best, 1);
    return sse2::fold<Above>(Above ? _mm_min_epi16(lo, hi) : _mm_max_epi16(lo, hi));
}

__attribute__((target("avx2"))) int countOf(const int16_t* w, int n, int16_t m)
{
    if (n < kLanes)
        return sse2::countOf(w, n, m);
    const __m256i vm = _mm256_set1_epi16(m);
    __m256i sum = _mm256_setzero_si256();
    const int whole = n / kLanes * kLanes;
    for (int i = 0; i < whole; i += kLanes)
        sum = _mm256_sub_epi16(sum, _mm256_cmpeq_epi16(load(w + i), vm));
    if (whole < n)
    {
        // Only the lanes past the whole vectors count in the overlapping last one.
        const __m256i lane =
            _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m256i fresh =
            _mm256_cmpgt_epi16(lane, _mm256_set1_epi16((int16_t)(whole + kLanes - n - 1)));
        sum = _mm256_sub_epi16(
            sum, _mm256_and_si256(fresh, _mm256_cmpeq_epi16(load(w + n - kLanes), vm)));
    }
    const __m256i wide = _mm256_madd_epi16(sum, _mm256_set1_epi16(1));
    return sse2::sum32(_mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1)));
}
} // namespace avx2
#endif
#endif

} // namespace

std::vector<TrackedMedian::Scans> TrackedMedian::available()
{
    std::vector<Scans> sets{{plain::nearest<false>, plain::nearest<true>, plain::countOf}};
#if defined(__SSE2__)
    sets.push_back({sse2::nearest<false>, sse2::nearest<true>, sse2::countOf});
#endif
#if defined(XQZEV_AVX2_SCANS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        sets.push_back({avx2::nearest<false>, avx2::nearest<true>, avx2::countOf});
#endif
    return sets;
}

// Constant-initialised, so that a median used before the choice below is still right.
TrackedMedian::Scans TrackedMedian::scans{plain::nearest<false>, plain::nearest<true>,
                                          plain::countOf};

namespace
{
// The widest set the processor runs, chosen once as the library loads.
const bool chosen = [] {
    TrackedMedian::scans = TrackedMedian::available().back();
    return true;
}();
} // namespace
