#include "CentredFrames.h"

#include <algorithm>
#include <cmath>

void CentredFrames::Queue::reset(int capacity, int zeros)
{
    ring.assign((size_t)capacity, 0.0f);
    head = 0;
    tail = zeros;
}

void CentredFrames::prepare(int size, FrameMaskRule* maskRule)
{
    fftSize = size;
    hop = fftSize / kOverlap;
    numBins = fftSize / 2 + 1;
    rule = maskRule;
    fft = std::make_unique<RealFFT>((int)std::lround(std::log2((double)fftSize)));

    window.resize((size_t)fftSize);
    const double pi = 3.14159265358979323846;
    double overlapped = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * i / fftSize);
        window[(size_t)i] = (float)w;
        if (i % hop == 0)
            overlapped += w * w;
    }
    // The forward transform is unscaled and the inverse divides by fftSize.
    synthesisGain = (float)(1.0 / overlapped);

    frameIn.resize((size_t)fftSize);
    scratch.resize((size_t)fftSize);
    spectrum.resize((size_t)fftSize + 2);
    spectra.assign((size_t)rule->getLookahead() + 1, std::vector<float>((size_t)fftSize + 2));
    magnitudes.resize((size_t)numBins);
    gains.resize((size_t)numBins);
    accumulator.resize((size_t)fftSize);
    reset();
}

void CentredFrames::reset()
{
    std::fill(frameIn.begin(), frameIn.end(), 0.0f);
    std::fill(accumulator.begin(), accumulator.end(), 0.0f);
    fillCount = 0;
    nextFrame = 0;
    const int latency = getLatency();
    // The first masked hop is the stream's sample -(fftSize - hop): the silence before it is
    // shorter by that much. Each output stays a hop ahead of what a block takes.
    maskedOut.reset(latency + 2 * fftSize, latency - (fftSize - hop));
    dryOut.reset(latency + 2 * fftSize, latency);

    rule->reset();
    std::fill(magnitudes.begin(), magnitudes.end(), 0.0f);
    for (int f = -rule->getPriming(); f < 0; ++f)
        rule->enter(f, magnitudes.data());
}

void CentredFrames::process(const float* input, float* masked, float* delayed, int n)
{
    for (int i = 0; i < n; ++i)
    {
        dryOut.push(input[i]);
        // The newest fftSize samples, oldest first: the frame in waiting slides one hop at a
        // time, so only the hop's new samples are written here.
        frameIn[(size_t)(fftSize - hop + fillCount)] = input[i];
        if (++fillCount == hop)
        {
            runFrame();
            std::copy(frameIn.begin() + hop, frameIn.end(), frameIn.begin());
            fillCount = 0;
        }
        masked[i] = maskedOut.pop();
        delayed[i] = dryOut.pop();
    }
}

void CentredFrames::runFrame()
{
    // Frame f holds input samples (f - 3) hop … (f + 1) hop: the first frames start in the
    // silence before the stream.
    const int64_t frame = nextFrame++;
    for (int i = 0; i < fftSize; ++i)
        scratch[(size_t)i] = frameIn[(size_t)i] * window[(size_t)i];
    auto& stored = spectra[(size_t)(frame % (int64_t)spectra.size())];
    fft->performRealOnlyForwardTransform(scratch.data(), stored.data());
    // In double: the squares of a loud float input's bins would overflow.
    for (int k = 0; k < numBins; ++k)
    {
        const double re = stored[(size_t)(2 * k)], im = stored[(size_t)(2 * k + 1)];
        magnitudes[(size_t)k] = (float)std::sqrt(re * re + im * im);
    }
    rule->enter(frame, magnitudes.data());

    const int64_t centre = frame - rule->getLookahead();
    if (centre < 0)
        return;
    rule->mask(centre, gains.data());
    const auto& x = spectra[(size_t)(centre % (int64_t)spectra.size())];
    for (int k = 0; k < numBins; ++k)
    {
        spectrum[(size_t)(2 * k)] = x[(size_t)(2 * k)] * gains[(size_t)k];
        spectrum[(size_t)(2 * k + 1)] = x[(size_t)(2 * k + 1)] * gains[(size_t)k];
    }
    fft->performRealOnlyInverseTransform(spectrum.data(), scratch.data());
    for (int i = 0; i < fftSize; ++i)
        accumulator[(size_t)i] += scratch[(size_t)i] * window[(size_t)i] * synthesisGain;
    for (int i = 0; i < hop; ++i)
        maskedOut.push(accumulator[(size_t)i]);
    std::copy(accumulator.begin() + hop, accumulator.end(), accumulator.begin());
    std::fill(accumulator.end() - hop, accumulator.end(), 0.0f);
}
