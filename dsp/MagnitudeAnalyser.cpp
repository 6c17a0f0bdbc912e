#include "MagnitudeAnalyser.h"

#include "SampleBuffers.h"

namespace
{
// Any block length goes in pieces of this size; nothing is queued for output.
constexpr int kPieceSize = 4096;
} // namespace

MagnitudeAnalyser::MagnitudeAnalyser() : engine(0, *this) {}

void MagnitudeAnalyser::prepare(int fftSize, int overlap, MultiOutOverlapAdd::Spread spread)
{
    engine.prepare(fftSize, overlap, kPieceSize, spread);
    magnitudes.clear();
    magnitudes.reserve((size_t)(fftSize / 2 + 1));
}

void MagnitudeAnalyser::reset()
{
    engine.reset();
    magnitudes.clear();
}

void MagnitudeAnalyser::getMagnitudes(std::vector<float>* out) const
{
    out->assign(magnitudes.begin(), magnitudes.end());
}

void MagnitudeAnalyser::processSlice(int, const Spectrum& spectrum, Spectrum*)
{
    // Within the capacity reserved when prepared.
    magnitudes.resize(spectrum.size());
    SampleBuffers::complexToMagn(spectrum.data(), magnitudes.data(), (int)spectrum.size());
}
