#include "MagnitudeAnalyser.h"

#include "SampleBuffers.h"

MagnitudeAnalyser::MagnitudeAnalyser(int fftSize, int overlap)
    : engine(fftSize, overlap, 0)
{
    engine.setProcessor(this);
    magnitudes.reserve((size_t)(fftSize / 2 + 1));
}

void MagnitudeAnalyser::setFftSize(int fftSize)
{
    engine.setFftSize(fftSize);
    magnitudes.clear();
    magnitudes.reserve((size_t)(fftSize / 2 + 1));
}

void MagnitudeAnalyser::restart()
{
    engine.restart();
    magnitudes.clear();
}

void MagnitudeAnalyser::getMagnitudes(std::vector<float>* out) const
{
    out->assign(magnitudes.begin(), magnitudes.end());
}

void MagnitudeAnalyser::processSlice(int, const std::vector<std::complex<float>>& spectrum,
                                     std::vector<std::vector<std::complex<float>>>*)
{
    SampleBuffers::complexToMagn(&magnitudes, spectrum);
}
