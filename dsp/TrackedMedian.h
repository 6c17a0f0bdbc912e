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

    /** With below and at already counted for the window w[0 .. n) as it now stands: moves to
        the value of rank `rank` if that is no longer the one held. */
    void settle(const int16_t* w, int n, int rank)
    {
        if ((unsigned)(rank - below) < (unsigned)at)
            return;
        if (rank < below)
        {
            value = scans.largestBelow(w, n, value);
            at = scans.countOf(w, n, value);
            below -= at;
        }
        else
        {
            below += at;
            value = scans.smallestAbove(w, n, value);
            at = scans.countOf(w, n, value);
        }
    }

    /** Scans of a window of n >= 8 values: the largest under m (-1 if none), the smallest over
        m (32767 if none), how many equal m. One set per instruction set. */
    struct Scans
    {
        int16_t (*largestBelow)(const int16_t* w, int n, int16_t m);
        int16_t (*smallestAbove)(const int16_t* w, int n, int16_t m);
        int (*countOf)(const int16_t* w, int n, int16_t m);
    };

    /** Every set this processor runs, the plainest first: all give the same answers. */
    static std::vector<Scans> available();

    /** The widest of them, chosen as the library loads. */
    static Scans scans;
};

