/*
 * Splits a mono stream into sines, transients and noise through three chained CentredFrames
 * stages. The sines stage masks long frames of the input. The transients stage masks short frames
 * of what the sines left. The glides stage, a sines rule with longer frames and a shorter tonal
 * window, masks what transients left: its part rejoins the sines and its remainder becomes the
 * noise. Delays line the earlier parts up with the last stage, and each part's level is applied
 * before the parts are summed. prepare must run before process.
 */
#include "StudioSeparation.h"

#include "RealFFT.h"

#include <algorithm>
#include <cmath>

namespace
{
// Chosen on the quality benchmark (bench/quality/), in seconds and hertz so that every rate
// separates alike; bench/quality/README.md says what else was tried and what it gave.
constexpr double kSinesFrameSeconds = 4096.0 / 44100.0;
constexpr double kTransientsFrameSeconds = 512.0 / 44100.0;
constexpr double kGlidesFrameSeconds = 8192.0 / 44100.0;

constexpr double kTonalSeconds = 0.7; // drum hits recur faster than notes change
constexpr double kGlidingSeconds = 0.2;
constexpr double kSinesVerticalHz = 250.0;
constexpr double kFloorHz = 300.0;
constexpr double kFloorSeconds = 0.1;

constexpr double kEventVerticalHz = 1500.0;
constexpr double kSteadySeconds = 0.8;
constexpr float kSteadyGain = 1.5f;
constexpr double kEventDecaySeconds = 0.15; // to -60 dB

int oddCount(double x)
{
    // 24.6 gives 25, 24 gives 25 and 0.3 gives 1: always odd and at least 1.
    return std::max(1, (int)std::lround(x)) | 1;
}

int frameSize(double sampleRate, double seconds)
{
    return nearestPowerOfTwo((int)std::lround(sampleRate * seconds));
}

void prepareSines(SinesMaskRule& rule, CentredFrames& stage, double sampleRate, int size,
                  double tonalSeconds)
{
    const double hop = size / CentredFrames::kOverlap;
    SinesMaskRule::Shape shape;
    // At 44100 Hz with 4096-sample frames the hop is 1024. That gives 31 tonal frames, 23 vertical
    // bins, 29 floor bins and 5 floor frames.
    shape.tonalFrames = oddCount(tonalSeconds * sampleRate / hop);
    shape.verticalBins = oddCount(kSinesVerticalHz * size / sampleRate);
    shape.floorBins = oddCount(kFloorHz * size / sampleRate);
    // Capped so the floor's window stays within the frames the spectra ring holds.
    shape.floorFrames = std::min(shape.tonalFrames, oddCount(kFloorSeconds * sampleRate / hop));
    // The rule is prepared first because the stage's prepare reads its lookahead and primes it
    // through reset.
    rule.prepare(size / 2 + 1, shape);
    stage.prepare(size, &rule);
}
} // namespace

StudioSeparation::StudioSeparation() = default;

void StudioSeparation::prepare(double sampleRate, int maxBlockSize)
{
    maxPieceSize = std::max(1, maxBlockSize);

    prepareSines(sinesRule, sinesStage, sampleRate, frameSize(sampleRate, kSinesFrameSeconds),
                 kTonalSeconds);

    const int shortSize = frameSize(sampleRate, kTransientsFrameSeconds);
    const double shortHop = shortSize / CentredFrames::kOverlap;
    TransientsMaskRule::Shape transients;
    transients.verticalBins = oddCount(kEventVerticalHz * shortSize / sampleRate);
    // At 44100 Hz with 512-sample frames and a 128-sample hop: 277 steady frames and 17 vertical
    // bins.
    transients.steadyFrames = oddCount(kSteadySeconds * sampleRate / shortHop);
    transients.steadyGain = kSteadyGain;
    // 0.15 s is about 51.7 frames, and a factor of 10^(−3/51.7) per frame reaches 10^-3 of the
    // magnitude, −60 dB, in that time.
    transients.decayPerFrame =
        (float)std::pow(10.0, -3.0 / (kEventDecaySeconds * sampleRate / shortHop));
    transientsRule.prepare(shortSize / 2 + 1, transients);
    transientsStage.prepare(shortSize, &transientsRule);

    prepareSines(glidesRule, glidesStage, sampleRate, frameSize(sampleRate, kGlidesFrameSeconds),
                 kGlidingSeconds);

    // The sines leave the first stage before the other two have run, so they wait for both later
    // latencies, and the transients wait for the glides stage's. With integer latencies this lines
    // every part up at getLatency().
    sinesDelay.setDelay((float)(transientsStage.getLatency() + glidesStage.getLatency()));
    sinesDelay.reset();
    transientsDelay.setDelay((float)glidesStage.getLatency());
    transientsDelay.reset();

    for (auto& level : levels)
        level.gain.reset(level.gain.getTargetValue(), (float)sampleRate);

    for (auto* b : {&partBuffers[Part::sines], &partBuffers[Part::transients],
                    &partBuffers[Part::noise], &glides, &dry, &rest})
        b->assign((size_t)maxPieceSize, 0.0f);
    parts = {};
}

int StudioSeparation::getLatency() const
{
    return sinesStage.getLatency() + transientsStage.getLatency() + glidesStage.getLatency();
}

void StudioSeparation::PartLevel::apply(float* samples, int numSamples)
{
    if (mute)
    {
        std::fill(samples, samples + numSamples, 0.0f);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= gain.process();
}

void StudioSeparation::process(SampleSpan input, float* output)
{
    const int total = (int)input.size();
    // Pieces are at most maxPieceSize long; empty input does nothing.
    for (int start = 0; start < total; start += maxPieceSize)
        processPiece(input.data() + start, output + start, std::min(maxPieceSize, total - start));
}

void StudioSeparation::processPiece(const float* input, float* output, int n)
{
    float* sines = partBuffers[Part::sines].data();
    float* transients = partBuffers[Part::transients].data();
    float* noise = partBuffers[Part::noise].data();

    // What each stage's mask leaves is the stage's own delayed input minus what the mask took,
    // so the parts add up to the input.
    sinesStage.process(input, sines, dry.data(), n);
    for (int i = 0; i < n; ++i)
        rest[(size_t)i] = dry[(size_t)i] - sines[i];
    // dry is overwritten by each stage's delayed input; after the glides stage it holds that
    // stage's own input, delayed.
    transientsStage.process(rest.data(), transients, dry.data(), n);
    for (int i = 0; i < n; ++i)
        rest[(size_t)i] = dry[(size_t)i] - transients[i];
    glidesStage.process(rest.data(), glides.data(), dry.data(), n);
    // The delays run in place after the glides stage, so the sines are aligned before the glides
    // are added to them.
    sinesDelay.processSamples(sines, n);
    transientsDelay.processSamples(transients, n);
    for (int i = 0; i < n; ++i)
    {
        sines[i] += glides[(size_t)i];
        // Summing through the chain, sines + glides + transients + noise equals the input delayed
        // by getLatency().
        noise[i] = dry[(size_t)i] - glides[(size_t)i];
    }

    for (Part part : kParts)
    {
        // Levels apply after alignment. Each entry of parts points into these buffers and holds
        // only until the next piece overwrites them.
        levels[part].apply(partBuffers[part].data(), n);
        parts[part] = {partBuffers[part].data(), (size_t)n};
    }
    for (int i = 0; i < n; ++i)
        output[i] = (transients[i] + sines[i]) + noise[i];
}
