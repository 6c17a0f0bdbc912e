#pragma once

#include "MedianFilterBank.h"

#include <cstdint>
#include <vector>

/** Exact quantised medians of short windows (up to 8 values; bins below 32768) for many
    channels at once: the value of rank count / 2 in each column of up to 8 rows, found by a
    branch-free sorting network run over 8 columns at a time in vector registers. A sorted
    window per channel costs a mispredicted branch or two per value; the network costs a few
    vector min/max. */
namespace ShortWindowMedian
{
constexpr int kMaxWindowLength = 8;

/** out[j] = the value of rank numRows / 2 among rows[0][j] ... rows[numRows - 1][j], for
    j in [0, numColumns). Requires 1 <= numRows <= kMaxWindowLength. */
void select(const int16_t* const* rows, int numRows, int numColumns, int16_t* out);
} // namespace ShortWindowMedian

/** The bank for windows of up to 8 values: the last L rows of quantised values, and every
    channel's median from the sorting network above. */
class ShortWindowMedianBank : public MedianFilterBank
{
public:
    ShortWindowMedianBank(int numChannels, int windowLength, int numBins, float minValue,
                          float maxValue);

    void clear() override;
    void addRowRange(const float* values, int begin, int end) override;
    void finishRow() override;
    void getMediansRange(float* out, int begin, int end) override;
    int getWindowLength() const override { return windowLength; }
    int getNumChannels() const override { return numChannels; }

private:
    int numChannels;
    int windowLength;
    int numBins;
    float minValue;
    float maxValue;
    float binWidth;
    float recipBinWidth;
    int count = 0;     // rows closed by finishRow
    bool rowOpen = false; // a row is being entered: its channels count as held
    int writeRow = 0;
    std::vector<int16_t> rows; // windowLength rows of numChannels quantised values
    std::vector<int16_t> medians;
};
