/*
 * Keeps each bin's last windowLength quantised levels and their median with counts below and at
 * it. enterRange quantises a row into fresh, updates all counts through countRow, writes the row
 * into the per-bin windows and into the slot row it replaces, then has only the bins whose counts
 * no longer bracket the rank rescan their window. countRow must read the old slot row before it is
 * overwritten, and the rescans must follow the writes.
 */
#include "WindowMedianBank.h"

#include "MedianQuantiser.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Fills the unused slots of a window: above every level, so never below or at a median.
constexpr int16_t kPad = 0x7fff;
constexpr int kLanes = 8;
} // namespace

WindowMedianBank::WindowMedianBank(int numBins_, int windowLength_,
                                   const MedianQuantiser& quantiser)
    : MedianFilterBank(numBins_, windowLength_, quantiser),
      stride((windowLength_ + kLanes - 1) / kLanes * kLanes),
      windows((size_t)numBins_ * (size_t)stride, kPad),
      slots((size_t)windowLength_ * (size_t)numBins_, kPad), fresh((size_t)numBins_),
      value((size_t)numBins_), below((size_t)numBins_), at((size_t)numBins_),
      moving((size_t)numBins_)
{
}

void WindowMedianBank::clearValues()
{
    std::fill(windows.begin(), windows.end(), kPad);
    std::fill(slots.begin(), slots.end(), kPad);
}

int WindowMedianBank::countRow(bool full, int rank, int begin, int end, int* movers)
{
    const int16_t* q = fresh.data();
    const int16_t* old = slots.data() + (size_t)writeRow * (size_t)numBins;
    int16_t* v = value.data();
    int16_t* b = below.data();
    int16_t* a = at.data();
    int numMoving = 0;
    int k = begin;
#if defined(__SSE2__)
    // Compares give -1 for true: subtracting one counts a value in, adding one counts it out.
    const __m128i taken = _mm_set1_epi16(full ? -1 : 0);
    const __m128i r = _mm_set1_epi16((int16_t)rank);
    const __m128i none = _mm_set1_epi16(-1);
    auto load = [](const int16_t* p)
    { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; k + kLanes <= end; k += kLanes)
    {
        const __m128i qv = load(q + k);
        const __m128i ov = load(old + k);
        const __m128i vv = load(v + k);
        __m128i bv = load(b + k);
        __m128i av = load(a + k);
        bv = _mm_sub_epi16(bv, _mm_cmplt_epi16(qv, vv));
        bv = _mm_add_epi16(bv, _mm_and_si128(taken, _mm_cmplt_epi16(ov, vv)));
        av = _mm_sub_epi16(av, _mm_cmpeq_epi16(qv, vv));
        av = _mm_add_epi16(av, _mm_and_si128(taken, _mm_cmpeq_epi16(ov, vv)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + k), bv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + k), av);
        // The median stays while below <= rank < below + at.
        const __m128i t = _mm_sub_epi16(r, bv);
        const __m128i stays = _mm_and_si128(_mm_cmpgt_epi16(t, none), _mm_cmpgt_epi16(av, t));
        // movemask gives two bits per 16-bit lane; inverted, they mark lanes whose median moves,
        // and each found lane clears both its bits.
        unsigned bits = (unsigned)_mm_movemask_epi8(stays) ^ 0xffffu;
        while (bits != 0)
        {
            const int lane = __builtin_ctz(bits) / 2;
            movers[numMoving++] = k + lane;
            bits &= ~(3u << (2 * lane));
        }
    }
#endif
    for (; k < end; ++k)
    {
        b[k] = (int16_t)(b[k] + (q[k] < v[k]) - (full & (old[k] < v[k])));
        a[k] = (int16_t)(a[k] + (q[k] == v[k]) - (full & (old[k] == v[k])));
        // Taken unsigned, rank - below is under at only when below <= rank < below + at.
        if ((unsigned)(rank - b[k]) >= (unsigned)a[k])
            movers[numMoving++] = k;
    }
    return numMoving;
}

void WindowMedianBank::enterRange(const float* values, int begin, int end)
{
    const bool full = rowsHeld == windowLength;
    // Half the count held once this row is in: full with windowLength 5 gives 2, the middle of
    // five; two rows held gives 3 / 2 = 1.
    const int rank = (full ? rowsHeld : rowsHeld + 1) / 2;
    const auto n = (std::ptrdiff_t)(end - begin);

    quantiseRange(values, begin, end, fresh.data());
    const int16_t* q = fresh.data() + begin;

    int numMoving = 0;
    if (rowsHeld == 0)
    {
        std::copy(q, q + n, value.begin() + begin);
        std::fill(below.begin() + begin, below.begin() + end, (int16_t)0);
        std::fill(at.begin() + begin, at.begin() + end, (int16_t)1);
    }
    else
        numMoving = countRow(full, rank, begin, end, moving.data());

    // The new values enter the windows before the moving medians scan them.
    int16_t* w = windows.data() + (size_t)begin * (size_t)stride + writeRow;
    // Column writeRow of each window holds the value being replaced; a median does not depend on
    // order within the window.
    for (int k = begin; k < end; ++k, w += stride)
        *w = fresh[(size_t)k];
    std::copy(q, q + n, slots.begin() + (std::ptrdiff_t)writeRow * numBins + begin);

    for (int i = 0; i < numMoving; ++i)
    {
        const int k = moving[(size_t)i];
        TrackedMedian m{value[(size_t)k], below[(size_t)k], at[(size_t)k]};
        // Scanning all stride values, padding included, meets the eight-value minimum of the
        // scans.
        m.settle(windows.data() + (size_t)k * (size_t)stride, stride, rank);
        value[(size_t)k] = m.value;
        below[(size_t)k] = (int16_t)m.below;
        at[(size_t)k] = (int16_t)m.at;
    }
}
