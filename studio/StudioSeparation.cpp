#include "StudioSeparation.h"

#include "RealFFT.h"

#include <algorithm>
#include <cmath>

namespace
{
// Chosen on the quality benchmark (bench/quality/), in seconds and hertz so that every rate
// separates alike; the benchmark's README says what else was tried.
constexpr double kSinesFrameSeconds = 4096.0 / 44100.0;
constexpr double kTransientsFrameSeconds = 512.0 / 44100.0;

constexpr double kTonalSeconds = 0.6; // drum hits recur faster than notes change
constexpr double kSinesVerticalHz = 500.0;
constexpr double kFloorHz = 300.0;
constexpr double kFloorSeconds = 0.1;

constexpr double kEventVerticalHz = 1500.0;
constexpr double kSteadySeconds = 0.8;
constexpr float kSteadyGain = 1.5f;
constexpr double kEventDecaySeconds = 0.15; // to -60 dB

int oddCount(double x)
{
    return std::max(1, (int)std::lround(x)) | 1;
}
} // namespace

StudioSeparation::StudioSeparation() = default;

void StudioSeparation::prepareToPlay(double sampleRate, int maxBlockSize)
{
    const int longSize = nearestPowerOfTwo((int)std::lround(sampleRate * kSinesFrameSeconds));
    const int shortSize = nearestPowerOfTwo((int)std::lround(sampleRate * kTransientsFrameSeconds));
    const double longHop = longSize / CentredFrames::kOverlap;
    const double shortHop = shortSize / CentredFrames::kOverlap;

    SinesMaskRule::Shape sines;
    sines.tonalFrames = oddCount(kTonalSeconds * sampleRate / longHop);
    sines.verticalBins = oddCount(kSinesVerticalHz * longSize / sampleRate);
    sines.floorBins = oddCount(kFloorHz * longSize / sampleRate);
    sines.floorFrames = std::min(sines.tonalFrames, oddCount(kFloorSeconds * sampleRate / longHop));
    sinesRule.prepare(longSize / 2 + 1, sines);
    sinesStage.prepare(longSize, &sinesRule);

    TransientsMaskRule::Shape transients;
    transients.verticalBins = oddCount(kEventVerticalHz * shortSize / sampleRate);
    transients.steadyFrames = oddCount(kSteadySeconds * sampleRate / shortHop);
    transients.steadyGain = kSteadyGain;
    transients.decayPerFrame =
        (float)std::pow(10.0, -3.0 / (kEventDecaySeconds * sampleRate / shortHop));
    transientsRule.prepare(shortSize / 2 + 1, transients);
    transientsStage.prepare(shortSize, &transientsRule);

    // The sines wait for the other two parts' stage.
    sinesDelay.setDelay((float)transientsStage.getLatency());
    sinesDelay.reset();

    for (auto& level : levels)
        level.gain.reset(level.gain.getTargetValue(), (float)sampleRate);

    for (auto& b : partBuffers)
        b.reserve((size_t)maxBlockSize);
    dry.reserve((size_t)maxBlockSize);
    rest.reserve((size_t)maxBlockSize);
    parts = {};
}

int StudioSeparation::getLatency() const
{
    return sinesStage.getLatency() + transientsStage.getLatency();
}

void StudioSeparation::PartLevel::apply(std::vector<float>* part)
{
    if (mute)
    {
        std::fill(part->begin(), part->end(), 0.0f);
        return;
    }
    for (auto& s : *part)
        s *= gain.process();
}

void StudioSeparation::process(const std::vector<float>& input, std::vector<float>* output)
{
    const auto n = input.size();
    for (auto& b : partBuffers)
        b.resize(n);
    dry.resize(n);
    rest.resize(n);
    auto& sines = partBuffers[Part::sines];
    auto& transients = partBuffers[Part::transients];
    auto& noise = partBuffers[Part::noise];

    sinesStage.process(input.data(), sines.data(), dry.data(), (int)n);
    for (size_t i = 0; i < n; ++i)
        rest[i] = dry[i] - sines[i];
    transientsStage.process(rest.data(), transients.data(), dry.data(), (int)n);
    for (size_t i = 0; i < n; ++i)
        noise[i] = dry[i] - transients[i];
    sinesDelay.processSamples(&sines);

    output->resize(n);
    for (Part part : kParts)
    {
        levels[part].apply(&partBuffers[part]);
        parts[part] = partBuffers[part];
    }
    for (size_t i = 0; i < n; ++i)
        (*output)[i] = (transients[i] + sines[i]) + noise[i];
}
