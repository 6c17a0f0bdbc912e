#pragma once

#include "PageArena.h"

#include "MedianFilterBank.h"

#include <cstdint>
#include <vector>

/** Exact quantised medians of short windows (up to 8 values; levels below 32768) for many
    bins at once: the value of rank count / 2 in each column of up to 8 rows, found by a
    branch-free sorting network run over 8 columns at a time in vector registers. A sorted
    window per bin costs a mispredicted branch or two per value; the network costs a few
    vector min/max. */
namespace ShortWindowMedian
{
constexpr int kMaxWindowLength = 8;

/** out[j] = the value of rank numRows / 2 among rows[0][j] ... rows[numRows - 1][j], for
    j in [0, numColumns). Requires 1 <= numRows <= kMaxWindowLength. */
void select(const int16_t* const* rows, int numRows, int numColumns, int16_t* out);
} // namespace ShortWindowMedian

/** The bank for windows of up to 8 values: the last L rows of quantised values, and every
    bin's median from the sorting network above. */
class ShortWindowMedianBank : public MedianFilterBank
{
public:
    ShortWindowMedianBank(int numBins, int windowLength, const MedianQuantiser& quantiser);

private:
    void enterRange(const float* values, int begin, int end) override;
    const int16_t* medianLevels(int begin, int end) override;

    ArenaVector<int16_t> rows; // windowLength rows of numBins quantised values
    ArenaVector<int16_t> medians;
};
