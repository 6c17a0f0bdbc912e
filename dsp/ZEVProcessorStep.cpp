/*
 * One spectral step, used by both separation stages. Each spectrum that arrives is pushed into a
 * magnitude history and a spectrum history. A transientness measure over that magnitude history
 * becomes three masks through decZEV, and those masks split the spectrum at the middle of the
 * history into two outputs. sinesFirst chooses whether the sines mask or the transients mask feeds
 * output 0; the other mask plus the noise mask feeds output 1. The median lengths come from
 * fftSize, overlap and sampleRate, so reset() must follow any change to them.
 */
#include "ZEVProcessorStep.h"

#include "Utils.h"

ZEVProcessorStep::ZEVProcessorStep(int fftSize_, int overlap_, float sampleRate_,
                                   float threshold0_, float threshold1_, bool sinesFirst_)
    : fftSize(fftSize_), overlap(overlap_), sampleRate(sampleRate_), threshold0(threshold0_),
      threshold1(threshold1_), sinesFirst(sinesFirst_), algo(std::make_unique<ZEVAlgo>())
{
    // Sizes the histories and masks before the first spectrum arrives.
    reset();
}

void ZEVProcessorStep::reset(int newFftSize, int newOverlap, float newSampleRate)
{
    fftSize = newFftSize;
    overlap = newOverlap;
    sampleRate = newSampleRate;
    reset();
}

void ZEVProcessorStep::reset()
{
    int nMedianH = 0, nMedianV = 0;
    ZEVAlgo::computeNMedian(fftSize, overlap, sampleRate, &nMedianH, &nMedianV);

    // Bins of a real transform, from DC to Nyquist: 2048 gives 1025.
    const size_t numBins = (size_t)(fftSize / 2 + 1);
    algo->reset();
    algo->prepare((int)numBins, nMedianH, nMedianV);
    // Both histories hold nMedianH frames of numBins values, the span the horizontal median reads.
    spectrumHistory.resize(nMedianH, std::vector<std::complex<float>>(numBins));
    magnitudeHistory.resize(nMedianH, std::vector<float>(numBins, 0.0f));

    for (auto* v : {&transientness, &sinesMask, &transientsMask, &noiseMask})
        v->assign(numBins, 0.0f);
}

int ZEVProcessorStep::getLatency() const
{
    int nMedianH = 0, nMedianV = 0;
    ZEVAlgo::computeNMedian(fftSize, overlap, sampleRate, &nMedianH, &nMedianV);
    // The hop times the frames by which the centre frame lags the newest. For example, fftSize
    // 2048 and overlap 4 give a hop of 512; with nMedianH 17 the latency is 512 × (8 − 1) = 3584
    // samples.
    return (fftSize / overlap) * (nMedianH / 2 - 1);
}

void ZEVProcessorStep::processFFT(const std::vector<std::complex<float>>& spectrum,
                                  std::vector<std::vector<std::complex<float>>>* outSpectra)
{
    int nMedianH = 0, nMedianV = 0;
    ZEVAlgo::computeNMedian(fftSize, overlap, sampleRate, &nMedianH, &nMedianV);

    Utils::complexToMagn(&magnitudeHistory.pushSlot(), spectrum);
    spectrumHistory.push(spectrum);

    algo->transientness(magnitudeHistory, nMedianH, nMedianV, &transientness);
    ZEVAlgo::decZEV(transientness, threshold0, threshold1, &sinesMask, &transientsMask,
                    &noiseMask);

    // The masks are applied to the middle entry of the history, so the frames on both sides of it
    // inform its masks.
    const auto& x = spectrumHistory[nMedianH / 2];
    const auto& firstMask = sinesFirst ? sinesMask : transientsMask;
    const auto& otherMask = sinesFirst ? transientsMask : sinesMask;

    outSpectra->resize(2);
    auto& out0 = (*outSpectra)[0];
    auto& out1 = (*outSpectra)[1];
    out0.resize(x.size());
    out1.resize(x.size());
    for (size_t i = 0; i < transientness.size(); ++i)
    {
        const float m0 = firstMask[i];
        // Whatever the first mask does not take, noise included, goes to output 1.
        const float m1 = otherMask[i] + noiseMask[i];
        // Real and imaginary parts are scaled by the same mask value, so each bin keeps its phase.
        out0[i] = {x[i].real() * m0, x[i].imag() * m0};
        out1[i] = {x[i].real() * m1, x[i].imag() * m1};
    }
}
