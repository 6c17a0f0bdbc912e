#pragma once

#include "PageArena.h"

#include <vector>

/** Real-only FFT with RealFFT's layout and scaling (forward: bins 0 … n/2 as interleaved
    (re, im), unscaled; inverse: scaled by 1/n), computed as a sequence of passes that a caller
    may run at different times, each over any ranges of its items, so that no indivisible piece
    of a long transform is larger than a leaf transform of at most 2^kMaxLeafOrder points.

    Transforms of up to 2^kMaxWholeOrder points, the long frames at 44.1 and 48 kHz, stay whole:
    one of them is a small part of a block's budget at those rates, and splitting it would cost
    more than it spreads. Above that size the transform is decimated in time: the real FFTs of the
   samples of each residue modulo 2^levels ("leaves", FFTW, out of place) are combined level by
   level with butterflies of our own, in single precision with twiddles rounded from double. At or
   below it there is one leaf and no butterfly: the result is RealFFT's to the bit. Running a pass's
    items in one call or in any number of ranges gives the same bits. docs/architecture.md
    writes the arithmetic out.

    Forward passes: the leaves (one item each), then the combining levels, deepest first.
    Inverse passes: the splitting levels, top first, then the leaves (one item each). A
    transform's passes must run in order, each wholly, before the next transform starts: the
    intermediate spectra live in this object. Plans are made in the constructor (under RealFFT's
    planner lock); the passes allocate nothing. */
class SplitRealFFT
{
public:
    static constexpr int kMaxLeafOrder = 12;
    static constexpr int kMaxWholeOrder = 13;

    explicit SplitRealFFT(int order);
    ~SplitRealFFT();

    SplitRealFFT(const SplitRealFFT&) = delete;
    SplitRealFFT& operator=(const SplitRealFFT&) = delete;

    int getSize() const { return size; }
    /** Decimation levels: 0 up to 2^kMaxWholeOrder points, then down to leaves of
        2^kMaxLeafOrder. */
    int getNumLevels() const { return levels; }

    /** The same count in each direction: 2^levels leaves and levels butterfly passes. */
    int getNumPasses() const { return numLeaves + levels; }
    /** Items of a pass, the unit of its ranges: 1 for a leaf. */
    int getPassItems(int pass, bool inverse) const;
    /** What a pass costs, in the unit of a transform's points (a leaf counts its size). */
    long long getPassWork(int pass, bool inverse) const;

    /** Items [begin, end) of forward pass `pass`. in: size samples, read by the leaves, each
        times window's value at its place when a window (size values) is given; out: size + 2
        floats, written by the last pass. */
    void forwardPass(int pass, int begin, int end, const float* in, float* out,
                     const float* window = nullptr);
    /** Items [begin, end) of inverse pass `pass`. in: size + 2 floats, read by the first pass;
        out: size samples, written by the leaves. */
    void inversePass(int pass, int begin, int end, const float* in, float* out);

    /** All passes at once. */
    void performRealOnlyForwardTransform(const float* in, float* out);
    void performRealOnlyInverseTransform(const float* in, float* out);

private:
    /** Level l's spectrum of residue r, for 0 < l <= levels: size / 2^(l+1) + 1 bins. Level 0
        is the caller's. */
    float* spectrumAt(int level, int residue);
    /** Whether a whole transform's plan may run on this spectrum array in place of its own. */
    bool fitsPlan(const float* spectrum) const;
    int binsAt(int level) const { return (size >> (level + 1)) + 1; }
    /** Floats between two spectra of a level: whole cache lines, so FFTW finds every leaf
        aligned as the one it planned with. */
    int strideAt(int level) const { return (2 * binsAt(level) + 15) / 16 * 16; }
    /** Butterflies of a level: one per bin pair k, n - k of each of its 2^level spectra. */
    int butterfliesAt(int level) const { return (1 << level) * ((size >> (level + 2)) + 1); }

    /** A level's transforms of m = size / 2^level points: m / 2, m / 4, the bin pairs of each
        (m / 4 + 1) and how many there are (2^level). */
    struct LevelGeometry
    {
        int half, quarter, perSpectrum, spectra;
    };
    LevelGeometry geometryOf(int level) const;

    void forwardLeaf(int leaf, const float* in, const float* window, float* out);
    void combine(int level, int begin, int end, float* out);
    void split(int level, int begin, int end, const float* in);
    void inverseLeaf(int leaf, const float* in, float* out);

    int size;
    int levels;
    int numLeaves;
    int leafSize;
    // Per level l: cos and sin of 2 pi k / (size / 2^l), k = 0 … size / 2^(l+2).
    ArenaVector<ArenaVector<float>> twiddleCos, twiddleSin;
    ArenaVector<float> leafTime;
    ArenaVector<float> buffers[2]; // level l lives in buffers[l & 1]
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
