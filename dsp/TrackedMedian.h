#pragma once

#include <cstdint>
#include <vector>

/** The median of a window of quantised values (levels below 32767), with how many values lie
    below it and at it. Replacing one value changes those counts by at most one, so the median
    moves by at most one distinct value: a vector scan of the window finds it. Exactly the value
    of rank `rank` that a count table would give. */
struct TrackedMedian
{
    int16_t value = 0;
    int below = 0;
    int at = 0;

    /** From scratch: the value of rank `rank` among w[0 .. n). scratch holds n values. */
    void start(const int16_t* w, int n, int rank, int16_t* scratch);

    /** After w[0 .. n) changed by one value: `removed` left (unless hasRemoved is false: the
        window grew) and `added` came in. rank is that of the window as it now stands. */
    void update(int16_t added, bool hasRemoved, int16_t removed, const int16_t* w, int n,
                int rank)
    {
        // Counted with & rather than && so that nothing but a move takes a branch.
        below += (int)(added < value) - (int)(hasRemoved & (removed < value));
        at += (int)(added == value) - (int)(hasRemoved & (removed == value));
        settle(w, n, rank);
    }

    /** Slides along a row: the window of output j is row[j .. j + n), and this median is that
        of the window of output `from` - 1. Writes the medians of outputs from, from + 1, ...
        up to `to`, at least one of them, and returns the next output; eight at once where the
        median stays over them. */
    int slideAlong(const int16_t* row, int from, int to, int n, int rank, int16_t* medians);

    /** With below and at already counted for the window w[0 .. n) as it now stands: moves to
        the value of rank `rank` if that is no longer the one held. */
    void settle(const int16_t* w, int n, int rank)
    {
        if ((unsigned)(rank - below) < (unsigned)at)
            return;
        if (rank < below)
        {
            const Nearest next = scans.largestBelow(w, n, value);
            value = next.value;
            at = next.count;
            below -= at;
        }
        else
        {
            below += at;
            const Nearest next = scans.smallestAbove(w, n, value);
            value = next.value;
            at = next.count;
        }
    }

    /** A value of a window and how many of the window equal it. */
    struct Nearest
    {
        int16_t value;
        int count;
    };

    /** Scans of a window of n >= 8 values, each one pass: the largest value under m or the
        smallest over m, with its count; where there is none, -1 or 32767 with a count of 0.
        One set per instruction set. */
    struct Scans
    {
        Nearest (*largestBelow)(const int16_t* w, int n, int16_t m);
        Nearest (*smallestAbove)(const int16_t* w, int n, int16_t m);
    };

    /** Every set this processor runs, the plainest first: all give the same answers. */
    static std::vector<Scans> available();

    /** The widest of them, chosen as the library loads. */
    static Scans scans;
};

