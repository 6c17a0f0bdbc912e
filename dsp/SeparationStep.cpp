#include "SeparationStep.h"

#include "SampleBuffers.h"

namespace
{
// About this many bins make one slice of a phase: a slice then costs a small part of a
// transform of the long frames.
constexpr int kBinsPerSlice = 1024;
} // namespace

SeparationStep::SeparationStep(float threshold0_, float threshold1_, FirstOutput firstOutput_)
    : threshold0(threshold0_), threshold1(threshold1_), firstOutput(firstOutput_)
{
}

void SeparationStep::prepare(int fftSize, int overlap, float sampleRate)
{
    hop = fftSize / overlap;
    windowLengths = MedianDecomposition::windowLengthsFor(fftSize, overlap, sampleRate);
    numBins = fftSize / 2 + 1;
    numRanges = (numBins + kBinsPerSlice - 1) / kBinsPerSlice;

    const auto n = (size_t)numBins;
    decomposition.prepare(numBins, windowLengths);
    spectrumHistory.resize(windowLengths.alongTime, n);
    magnitudeHistory.resize(windowLengths.alongTime, n, 0.0f);
    for (auto* v : {&alongFrequency, &alongTime})
        v->assign(n, 0.0f);
}

int SeparationStep::getLatency() const
{
    return hop * (windowLengths.alongTime / 2 - 1);
}

int SeparationStep::rangeStart(int r) const
{
    // Whole vectors of eight bins per range, the rest in the last.
    return r >= numRanges ? numBins : (int)((long long)numBins * r / numRanges) / 8 * 8;
}

void SeparationStep::processSlice(int slice, const Spectrum& spectrum, Spectrum* outSpectra)
{
    const int phase = slice / numRanges;
    const int r = slice % numRanges;
    const int begin = rangeStart(r);
    const int end = rangeStart(r + 1);
    const int centre = windowLengths.alongTime / 2;

    switch (phase)
    {
    case 0: // the new frame enters the histories
        if (r == 0)
        {
            newestMagnitudes = magnitudeHistory.pushSlot().data();
            newestSpectrum = spectrumHistory.pushSlot().data();
        }
        SampleBuffers::complexToMagn(spectrum.data() + begin, newestMagnitudes + begin,
                                     end - begin);
        std::copy(spectrum.begin() + begin, spectrum.begin() + end, newestSpectrum + begin);
        break;

    case 1: // medians along frequency, of the middle frame
        if (r == 0)
            decomposition.startFrameAlongFrequency(magnitudeHistory[centre]);
        decomposition.mediansAlongFrequency(r, numRanges, alongFrequency.data());
        break;

    case 2: // medians along time: the newest frame enters the window
        decomposition.mediansAlongTime(newestMagnitudes, begin, end, alongTime.data());
        if (r == numRanges - 1)
            decomposition.finishFrameAlongTime();
        break;

    default: // masks of the middle frame
        MedianDecomposition::maskedSpectra(
            alongFrequency.data() + begin, alongTime.data() + begin,
            spectrumHistory[centre].data() + begin, end - begin, threshold0, threshold1,
            firstOutput == FirstOutput::sines, outSpectra[0].data() + begin,
            outSpectra[1].data() + begin);
        break;
    }
}
