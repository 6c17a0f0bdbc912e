#pragma once

#include "FilterRBJ.h"

#include <memory>
#include <vector>

/** Splits a stream into N adjacent bands with fourth-order Linkwitz-Riley slopes; the bands sum
    to an all-pass version of the input. Filter memories persist from call to call. */
class CrossoverSplitterNBands
{
public:
    /** cutoffFreqs holds numBands - 1 ascending frequencies in Hz. With fewer than two bands no
        filters exist and split passes the input through to band 0. */
    CrossoverSplitterNBands(int numBands, const float* cutoffFreqs, float sampleRate);
    virtual ~CrossoverSplitterNBands();

    int getNumBands() const { return numBands; }
    /** -1 for an index that is not a crossover. */
    float getCutoffFreq(int index) const;
    /** Ignored for an index that is not a crossover. */
    void setCutoffFreq(int index, float freq);
    void setCutoffFreqs(const float* freqs);
    /** New sample rate for every filter; keeps the filter memories. */
    void reset(float sampleRate);
    /** Sizes the scratch so that splitting blocks of up to maxBlockSize samples allocates
        nothing (the band vectors handed to split are the caller's to reserve). */
    void reserve(int maxBlockSize);

    /** bands points to numBands vectors, each resized to the input's length. */
    void split(const std::vector<float>& input, std::vector<float>* bands);
    /** bands points to numBands floats. */
    void split(float sample, float* bands);
    /** Band `band` of what split would give, without running the filters of the other bands.
        Their memories stand still, so a splitter used this way is always asked for one band. */
    void splitBand(const std::vector<float>& input, int band, std::vector<float>* out);

private:
    void createFilters();
    void setFiltersValues();

    float sampleRate;
    int numBands;
    std::vector<float> cutoffFreqs;
    std::vector<std::vector<std::unique_ptr<FilterRBJ>>> filters;
    std::vector<float> sampleScratch;
    std::vector<std::vector<float>> blockScratch;
};
