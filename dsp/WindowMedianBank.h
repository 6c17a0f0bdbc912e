#pragma once

#include "PageArena.h"

#include "MedianFilterBank.h"
#include "TrackedMedian.h"

#include <cstdint>
#include <vector>

/** The bank for windows longer than a sorting network takes: each bin keeps its last L
    quantised values side by side and a TrackedMedian of them. A few hundred bytes per bin
    instead of a count table, so the whole bank stays in the cache. A row's counts below and at
    each median are updated for eight bins at a time; only the few medians that move scan
    their window. */
class WindowMedianBank : public MedianFilterBank
{
public:
    WindowMedianBank(int numBins, int windowLength, const MedianQuantiser& quantiser);

private:
    void clearValues() override;
    void enterRange(const float* values, int begin, int end) override;
    const int16_t* medianLevels(int, int) override { return value.data(); }

    /** Counts what bins [begin, end) of the row in `fresh` bring and the row they replace
        takes; lists the bins whose median moves and returns how many. */
    int countRow(bool full, int rank, int begin, int end, int* moving);

    int stride; // the window rounded up to whole vectors, padded with values above every level
    ArenaVector<int16_t> windows; // numBins windows of stride values
    ArenaVector<int16_t> slots;   // the same values slot by slot: the row a new row replaces
    ArenaVector<int16_t> fresh;   // the row being added, quantised
    // Each bin's median: its level and how many values lie below it and at it.
    ArenaVector<int16_t> value, below, at;
    ArenaVector<int> moving; // bins whose median moves with this row
};
