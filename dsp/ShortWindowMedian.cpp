/*
 * Finds, for each column of up to eight rows of int16 levels, the value of rank numRows / 2 by
 * sorting the column with an odd-even transposition network, eight columns per vector (SSE2) or
 * per plain array. ShortWindowMedianBank stores quantised frames as rows of a flat windowLength ×
 * numBins array through enterRange. medianLevels then points at the rows held, offset to a bin
 * range, and runs select over that range. Each call to medianLevels writes medians only for
 * [begin, end) of its buffer.
 */
#include "ShortWindowMedian.h"

#include "MedianQuantiser.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Eight int16 columns side by side: one SSE2 register where there is one.
constexpr int kLanes = 8;

#if defined(__SSE2__)
using Lanes = __m128i;
inline Lanes load(const int16_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(int16_t* p, Lanes v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline void compareExchange(Lanes& a, Lanes& b)
{
    // The minimum is kept aside first because a is overwritten last; a ends with the smaller
    // value, b with the larger.
    const Lanes lo = _mm_min_epi16(a, b);
    b = _mm_max_epi16(a, b);
    a = lo;
}
#else
struct Lanes
{
    int16_t v[kLanes];
};
inline Lanes load(const int16_t* p)
{
    Lanes l;
    std::memcpy(l.v, p, sizeof(l.v));
    return l;
}
inline void store(int16_t* p, const Lanes& l)
{
    std::memcpy(p, l.v, sizeof(l.v));
}
inline void compareExchange(Lanes& a, Lanes& b)
{
    for (int i = 0; i < kLanes; ++i)
    {
        const int16_t lo = std::min(a.v[i], b.v[i]);
        b.v[i] = std::max(a.v[i], b.v[i]);
        a.v[i] = lo;
    }
}
#endif

/** Sorts each column of N rows: N passes of neighbour exchanges (odd-even transposition). */
template <int N> void sortColumns(Lanes (&v)[N])
{
    // N alternating passes sort N rows; for N = 3 the pairs are (0,1), then (1,2), then (0,1).
    for (int pass = 0; pass < N; ++pass)
        for (int i = pass & 1; i + 1 < N; i += 2)
            compareExchange(v[i], v[i + 1]);
}

template <int N> void selectRows(const int16_t* const* rows, int numColumns, int16_t* out)
{
    Lanes v[N];
    int j = 0;
    for (; j + kLanes <= numColumns; j += kLanes)
    {
        for (int r = 0; r < N; ++r)
            v[r] = load(rows[r] + j);
        sortColumns<N>(v);
        // After sorting, row N / 2 holds rank N / 2: for N = 4 that is index 2, the upper of the
        // two middle values.
        store(out + j, v[N / 2]);
    }
    if (j == numColumns)
        return;

    // The last few columns, through a zero-padded copy.
    const int lanes = numColumns - j;
    // Columns never mix, so the zero lanes are sorted on their own and only the first lanes real
    // columns are copied out.
    int16_t padded[kLanes] = {};
    for (int r = 0; r < N; ++r)
    {
        std::memcpy(padded, rows[r] + j, (size_t)lanes * sizeof(int16_t));
        v[r] = load(padded);
    }
    sortColumns<N>(v);
    store(padded, v[N / 2]);
    std::memcpy(out + j, padded, (size_t)lanes * sizeof(int16_t));
}
} // namespace

void ShortWindowMedian::select(const int16_t* const* rows, int numRows, int numColumns,
                               int16_t* out)
{
    switch (numRows)
    {
    case 1:
        selectRows<1>(rows, numColumns, out);
        break;
    case 2:
        selectRows<2>(rows, numColumns, out);
        break;
    case 3:
        selectRows<3>(rows, numColumns, out);
        break;
    case 4:
        selectRows<4>(rows, numColumns, out);
        break;
    case 5:
        selectRows<5>(rows, numColumns, out);
        break;
    case 6:
        selectRows<6>(rows, numColumns, out);
        break;
    case 7:
        selectRows<7>(rows, numColumns, out);
        break;
    case 8:
        selectRows<8>(rows, numColumns, out);
        break;
    // Other row counts leave out unwritten.
    default:
        break;
    }
}

ShortWindowMedianBank::ShortWindowMedianBank(int numBins_, int windowLength_,
                                             const MedianQuantiser& quantiser)
    : MedianFilterBank(numBins_, windowLength_, quantiser),
      rows((size_t)(windowLength_ * numBins_), 0), medians((size_t)numBins_, 0)
{
}

void ShortWindowMedianBank::enterRange(const float* values, int begin, int end)
{
    // The range is written into row writeRow only; the other rows keep their earlier frames.
    quantiseRange(values, begin, end, rows.data() + (size_t)writeRow * (size_t)numBins);
}

const int16_t* ShortWindowMedianBank::medianLevels(int begin, int end)
{
    // Until the window is full the rows held are the first ones.
    const int numHeld = rowOpen ? std::min(rowsHeld + 1, windowLength) : rowsHeld;
    const int16_t* held[ShortWindowMedian::kMaxWindowLength];
    for (int r = 0; r < numHeld; ++r)
        held[r] = rows.data() + (size_t)r * (size_t)numBins + begin;
    ShortWindowMedian::select(held, numHeld, end - begin, medians.data() + begin);
    return medians.data();
}
