#include "SeparationStep.h"

#include "SampleBuffers.h"

SeparationStep::SeparationStep(int fftSize_, int overlap_, float sampleRate_, float threshold0_,
                               float threshold1_, bool sinesFirst_)
    : fftSize(fftSize_), overlap(overlap_), sampleRate(sampleRate_), threshold0(threshold0_),
      threshold1(threshold1_), sinesFirst(sinesFirst_),
      algo(std::make_unique<MedianDecomposition>())
{
    reset();
}

void SeparationStep::reset(int newFftSize, int newOverlap, float newSampleRate)
{
    fftSize = newFftSize;
    overlap = newOverlap;
    sampleRate = newSampleRate;
    reset();
}

namespace
{
// About this many bins make one slice of a phase: a slice then costs a small part of a
// transform of the long frames.
constexpr int kBinsPerSlice = 1024;
} // namespace

void SeparationStep::reset()
{
    MedianDecomposition::medianWindowLengths(fftSize, overlap, sampleRate, &nMedianH, &nMedianV);

    numBins = fftSize / 2 + 1;
    numRanges = (numBins + kBinsPerSlice - 1) / kBinsPerSlice;
    const auto n = (size_t)numBins;
    algo->reset();
    algo->prepare(numBins, nMedianH, nMedianV);
    algo->startHorizontal(numBins, nMedianH);
    spectrumHistory.resize(nMedianH, std::vector<std::complex<float>>(n));
    magnitudeHistory.resize(nMedianH, std::vector<float>(n, 0.0f));

    for (auto* v :
         {&vertical, &horizontal, &transientness, &sinesMask, &transientsMask, &noiseMask})
        v->assign(n, 0.0f);
}

int SeparationStep::getLatency() const
{
    return (fftSize / overlap) * (nMedianH / 2 - 1);
}

int SeparationStep::rangeStart(int r) const
{
    // Whole vectors of eight bins per range, the rest in the last.
    return r >= numRanges ? numBins : (int)((long long)numBins * r / numRanges) / 8 * 8;
}

void SeparationStep::processSlice(int slice, const std::vector<std::complex<float>>& spectrum,
                                  std::vector<std::vector<std::complex<float>>>* outSpectra)
{
    const int phase = slice / numRanges;
    const int r = slice % numRanges;
    const int begin = rangeStart(r);
    const int end = rangeStart(r + 1);
    const int centre = nMedianH / 2;

    switch (phase)
    {
    case 0: // the new frame enters the histories
        if (r == 0)
        {
            newestMagnitudes = magnitudeHistory.pushSlot().data();
            newestSpectrum = spectrumHistory.pushSlot().data();
        }
        SampleBuffers::complexToMagn(spectrum.data() + begin, newestMagnitudes + begin, end - begin);
        std::copy(spectrum.begin() + begin, spectrum.begin() + end, newestSpectrum + begin);
        break;

    case 1: // medians along frequency, of the middle frame
        if (r == 0)
            algo->prepareVertical(magnitudeHistory[centre], nMedianV);
        algo->verticalRange(nMedianV, begin, end, vertical.data());
        break;

    case 2: // medians along time: the newest frame enters the window
        algo->horizontalRange(newestMagnitudes, begin, end, horizontal.data());
        if (r == numRanges - 1)
            algo->finishHorizontal();
        break;

    default: // masks of the middle frame
    {
        MedianDecomposition::transientnessRange(vertical.data(), horizontal.data(), begin, end,
                                                transientness.data());
        MedianDecomposition::softMasks(transientness.data() + begin, end - begin, threshold0,
                                       threshold1, sinesMask.data() + begin,
                                       transientsMask.data() + begin, noiseMask.data() + begin);

        const auto& x = spectrumHistory[centre];
        const auto& firstMask = sinesFirst ? sinesMask : transientsMask;
        const auto& otherMask = sinesFirst ? transientsMask : sinesMask;

        outSpectra->resize(2);
        auto& out0 = (*outSpectra)[0];
        auto& out1 = (*outSpectra)[1];
        out0.resize(x.size());
        out1.resize(x.size());
        for (int i = begin; i < end; ++i)
        {
            const float m0 = firstMask[(size_t)i];
            const float m1 = otherMask[(size_t)i] + noiseMask[(size_t)i];
            out0[(size_t)i] = {x[(size_t)i].real() * m0, x[(size_t)i].imag() * m0};
            out1[(size_t)i] = {x[(size_t)i].real() * m1, x[(size_t)i].imag() * m1};
        }
        break;
    }
    }
}
