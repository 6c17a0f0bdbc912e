/*
 * Splits a signal into numBands bands as a cascade: each band above the first starts from the
 * high-pass of the band below, and each band's chain holds that high-pass, its own low-pass and
 * all-passes for the crossovers further up. The block split, the per-sample split and splitBand
 * all run the same filter objects, so mixing them on one stream advances the same histories. With
 * fewer than two bands no filters are made, and the splits copy the input or do nothing.
 */
#include "CrossoverSplitterNBands.h"

#include "FilterRBJ2X.h"
#include "FilterTransparentRBJ2X.h"

#include <algorithm>

CrossoverSplitterNBands::CrossoverSplitterNBands(int numBands_, const float* freqs,
                                                 float sampleRate_)
    : sampleRate(sampleRate_), numBands(numBands_)
{
    // With one band or none no filters exist; the setters and splits check numBands before
    // touching them.
    if (numBands >= 2)
    {
        cutoffFreqs.assign(freqs, freqs + (numBands - 1));
        createFilters();
    }
    // Sized to numBands, or to zero when it is negative; sampleScratch serves the per-sample
    // split, blockScratch the block split.
    sampleScratch.assign((size_t)std::max(numBands, 0), 0.0f);
    blockScratch.resize((size_t)std::max(numBands, 0));
}

CrossoverSplitterNBands::~CrossoverSplitterNBands() = default;

void CrossoverSplitterNBands::createFilters()
{
    // E.g. 4 bands with cutoffs f0, f1, f2: band 0 gets LP f0, AP f1, AP f2; band 1 gets HP f0, LP
    // f1, AP f2; band 2 gets HP f1, LP f2; band 3 gets HP f2.
    const int n = numBands;
    filters.clear();
    filters.resize((size_t)n);
    for (int b = 0; b < n; ++b)
    {
        auto& chain = filters[(size_t)b];
        if (b > 0)
            chain.push_back(std::make_unique<FilterRBJ2X>(FilterRBJ::HIGH_PASS, sampleRate,
                                                          cutoffFreqs[(size_t)(b - 1)]));
        if (b < n - 1)
        {
            chain.push_back(std::make_unique<FilterRBJ2X>(FilterRBJ::LOW_PASS, sampleRate,
                                                          cutoffFreqs[(size_t)b]));
            // One all-pass per crossover above this band's upper edge matches the phase of the
            // bands that are split further up.
            for (int c = b + 1; c < n - 1; ++c)
                chain.push_back(
                    std::make_unique<FilterTransparentRBJ2X>(sampleRate, cutoffFreqs[(size_t)c]));
        }
    }
}

float CrossoverSplitterNBands::getCutoffFreq(int index) const
{
    if (index >= 0 && index < numBands - 1)
        return cutoffFreqs[(size_t)index];
    // -1 marks an index outside 0 to numBands - 2.
    return -1.0f;
}

void CrossoverSplitterNBands::setCutoffFreq(int index, float freq)
{
    if (index < 0 || index >= numBands - 1)
        return;
    cutoffFreqs[(size_t)index] = freq;
    setFiltersValues();
}

void CrossoverSplitterNBands::setCutoffFreqs(const float* freqs)
{
    if (numBands < 2)
        return;
    // freqs must hold at least numBands - 1 values.
    std::copy_n(freqs, numBands - 1, cutoffFreqs.begin());
    setFiltersValues();
}

void CrossoverSplitterNBands::reset(float newSampleRate)
{
    sampleRate = newSampleRate;
    setFiltersValues();
}

void CrossoverSplitterNBands::reserve(int maxBlockSize)
{
    // Lets the block split assign blocks of up to maxBlockSize without reallocating; the caller's
    // band vectors are not reserved here.
    for (auto& scratch : blockScratch)
        scratch.reserve((size_t)std::max(maxBlockSize, 0));
}

void CrossoverSplitterNBands::setFiltersValues()
{
    const int n = numBands;
    if (n < 2)
        return;

    for (int b = 0; b < n; ++b)
    {
        auto& chain = filters[(size_t)b];
        auto& firstFilter = *chain[0];
        firstFilter.setCutoffFreq(cutoffFreqs[(size_t)(b == 0 ? 0 : b - 1)]);
        firstFilter.setSampleRate(sampleRate);
        if (b > 0 && b < n - 1)
        {
            chain[1]->setCutoffFreq(cutoffFreqs[(size_t)b]);
            chain[1]->setSampleRate(sampleRate);
        }
    }

    for (int b = 0; b < n; ++b)
    {
        auto& chain = filters[(size_t)b];
        // All-passes sit at the end of a chain and are matched from the last back: the k-th from
        // the end gets cutoff n - 2 - k, so in the 4-band case band 0's last gets f2 and the one
        // before it f1.
        for (int k = 0; k <= n - b - 3; ++k)
        {
            auto& allPass = *chain[chain.size() - 1 - (size_t)k];
            allPass.setCutoffFreq(cutoffFreqs[(size_t)(n - 2 - k)]);
            allPass.setSampleRate(sampleRate);
        }
    }
}

void CrossoverSplitterNBands::split(const std::vector<float>& input, std::vector<float>* bands)
{
    const int n = numBands;
    // bands must point to numBands vectors; each is sized to the input.
    for (int b = 0; b < n; ++b)
        bands[b].resize(input.size());

    if (n == 1)
        std::copy(input.begin(), input.end(), bands[0].begin());
    if (n < 2)
        return;

    for (int b = 0; b < n; ++b)
    {
        auto& chain = filters[(size_t)b];
        if (b == 0)
        {
            // Bands 0 and 1 both start from the raw input, kept in blockScratch[0].
            blockScratch[0].assign(input.begin(), input.end());
            std::copy(input.begin(), input.end(), bands[0].begin());
        }
        else
        {
            std::copy(blockScratch[(size_t)(b - 1)].begin(), blockScratch[(size_t)(b - 1)].end(),
                      bands[b].begin());
        }

        chain[0]->process(&bands[b]);
        // The high-pass output is saved before the low-pass and all-passes run, so band b + 1
        // starts from a signal high-passed at every lower crossover.
        if (b > 0)
            blockScratch[(size_t)b].assign(bands[b].begin(), bands[b].end());
        for (size_t f = 1; f < chain.size(); ++f)
            chain[f]->process(&bands[b]);
    }
}

void CrossoverSplitterNBands::splitBand(const std::vector<float>& input, int band,
                                        std::vector<float>* out)
{
    // The output starts as a copy, returned as it is for a band out of range or fewer than two
    // bands; otherwise the lower high-passes replay split's cascade, e.g. band 2 passes HP f0,
    // then its own HP f1 and LP f2.
    out->assign(input.begin(), input.end());
    if (numBands < 2 || band < 0 || band >= numBands)
        return;

    // Each band above the first starts from the high-pass of the band below it.
    for (int b = 1; b < band; ++b)
        filters[(size_t)b][0]->process(out);
    for (auto& filter : filters[(size_t)band])
        filter->process(out);
}

void CrossoverSplitterNBands::split(float sample, float* bands)
{
    const int n = numBands;
    if (n == 1)
        bands[0] = sample;
    if (n < 2)
        return;

    for (int b = 0; b < n; ++b)
    {
        auto& chain = filters[(size_t)b];
        if (b == 0)
        {
            sampleScratch[0] = sample;
            bands[0] = chain[0]->process(sample);
        }
        else
        {
            // The same cascade as the block split, one sample at a time, with sampleScratch
            // carrying each band's high-pass output up.
            bands[b] = chain[0]->process(sampleScratch[(size_t)(b - 1)]);
            sampleScratch[(size_t)b] = bands[b];
        }
        for (size_t f = 1; f < chain.size(); ++f)
            bands[b] = chain[f]->process(bands[b]);
    }
}
