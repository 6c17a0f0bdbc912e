/*
 * Builds the running-median filter and quantises rows of values into bins. Windows of 17 to 255
 * values keep 8-bit counts per bin and per 64-bin block, and every other length keeps a sorted
 * array. The histogram path keeps below equal to the number of held values in bins under
 * medianBin, and moveMedianPointer then walks medianBin to the bin of rank count / 2.
 */
#include "HistogramMedianFilter.h"

#include "VectorClones.h"

#include <algorithm>

namespace
{
// Sorted windows win below this length; 8-bit counts hold windows up to 255 values.
constexpr int kMaxSortedLength = 16;
constexpr int kMaxHistogramLength = 255;
} // namespace

HistogramMedianFilter::HistogramMedianFilter(int numBins_, int windowLength_, float minValue_,
                                             float maxValue_)
    : numBins(numBins_), windowLength(windowLength_), minValue(minValue_), maxValue(maxValue_),
      binWidth((maxValue_ - minValue_) / (float)numBins_), recipBinWidth(1.0f / binWidth),
      useHistogram(windowLength_ > kMaxSortedLength && windowLength_ <= kMaxHistogramLength),
      ring((size_t)windowLength_, 0)
{
    if (useHistogram)
    {
        counts.assign((size_t)numBins, Count{});
        // One entry per 64 bins plus one, so the block of the top bin always exists; for example,
        // 100 bins give 2 entries.
        blockCounts.assign((size_t)((numBins >> kBlockShift) + 1), Count{});
    }
    else
    {
        // Sized to the whole window, so insertSorted never allocates.
        sorted.assign((size_t)windowLength, 0);
    }
}

void HistogramMedianFilter::clear()
{
    writePos = 0;
    count = 0;
    if (useHistogram)
    {
        std::fill(counts.begin(), counts.end(), Count{});
        std::fill(blockCounts.begin(), blockCounts.end(), Count{});
        medianBin = 0;
        below = 0;
    }
}

void HistogramMedianFilter::insertSorted(uint16_t q)
{
    uint16_t* s = sorted.data();
    // upper_bound places q after any equal bins; count is still the old count here, so shifting
    // the tail up one slot stays within the window.
    uint16_t* at = std::upper_bound(s, s + count, q);
    std::copy_backward(at, s + count, s + count + 1);
    *at = q;
}

void HistogramMedianFilter::moveMedianPointer()
{
    // The median bin m satisfies below(m) <= rank < below(m) + counts[m].
    const int rank = count / 2;
    constexpr int blockSize = 1 << kBlockShift;

    // Moving down: at a block start, the whole previous block is skipped when even without it
    // below still exceeds rank; otherwise the pointer steps one bin.
    while (below > rank)
    {
        const int prevBlock = (medianBin >> kBlockShift) - 1;
        if ((medianBin & (blockSize - 1)) == 0 && prevBlock >= 0 &&
            below - (int)blockCounts[(size_t)prevBlock] > rank)
        {
            below -= (int)blockCounts[(size_t)prevBlock];
            medianBin -= blockSize;
        }
        else
        {
            --medianBin;
            below -= (int)counts[(size_t)medianBin];
        }
    }

    // Moving up works the same way. For example, with counts of 2 at bin 3, 2 at bin 7 and 1 at
    // bin 9 and rank 2, the walk from bin 0 leaves bin 3 with below at 2 and stops at bin 7.
    while (below + (int)counts[(size_t)medianBin] <= rank)
    {
        const int block = medianBin >> kBlockShift;
        if ((medianBin & (blockSize - 1)) == 0 && medianBin + blockSize <= numBins &&
            below + (int)blockCounts[(size_t)block] <= rank)
        {
            below += (int)blockCounts[(size_t)block];
            medianBin += blockSize;
        }
        else
        {
            below += (int)counts[(size_t)medianBin];
            ++medianBin;
        }
    }
}

XQZEV_VECTOR_CLONES
void HistogramMedianFilter::quantiseRow(const float* values, int n, float minValue,
                                        float recipBinWidth, int numBins, int16_t* bins)
{
    // NaN and values at or below the range fail the first test and become 0; the top bin holds
    // everything from its lower edge up, +inf included.
    const auto top = (float)(numBins - 1);
    for (int i = 0; i < n; ++i)
    {
        // Truncation after clamping matches quantise: for a range of 0 to 10 over 10 bins, 3.7
        // gives 3 and 12 gives 9.
        float x = (values[i] - minValue) * recipBinWidth;
        x = x > 0.0f ? x : 0.0f;
        x = x < top ? x : top;
        bins[i] = (int16_t)(int)x;
    }
}
