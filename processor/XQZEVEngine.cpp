#include "XQZEVEngine.h"

#include "Decibels.h"
#include "RealFFT.h"
#include "SampleBuffers.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
constexpr int kDisplayOverlap = 4;
constexpr float kMinCrossoverFreq = 20.0f;
constexpr float kGainSmoothingMs = 140.0f;
// The wet-frequency smoother steps once per block, not per sample, so this "time" only sets the
// per-block factor: at 44.1 kHz the distance to a new "Wet Freq" shrinks by 0.7706 a block.
constexpr float kWetFreqStepTimeMs = 0.546875f;
// Longest piece handed to the separation at once; longer blocks are split.
constexpr int kMaxPieceSize = 65536;
// For hosts that announce no block size.
constexpr int kDefaultPieceSize = 4096;

/** Instance k's shift, k times the golden ratio modulo 1: however many instances there are,
    their shifts spread evenly over the lane. */
double nextWorkShift()
{
    static std::atomic<unsigned> created{0};
    const unsigned k = created.fetch_add(1, std::memory_order_relaxed);
    const double shift = 0.6180339887498949 * (double)(k % 65536u);
    return shift - std::floor(shift);
}

int displayFftSizeAt(double rate)
{
    return nearestPowerOfTwo((int)(rate / 23.0));
}
} // namespace

template <typename Function>
decltype(auto) XQZEVEngine::withSeparation(Channel& channel, Function&& f)
{
    if (channel.studio != nullptr)
        return f(*channel.studio);
    return f(channel.zevProcessor);
}

template <typename Function>
decltype(auto) XQZEVEngine::withSeparation(const Channel& channel, Function&& f)
{
    if (channel.studio != nullptr)
        return f(static_cast<const StudioSeparation&>(*channel.studio));
    return f(channel.zevProcessor);
}

XQZEVEngine::XQZEVEngine()
    : workShift(nextWorkShift()),
      crossoverSmoother(kMinCrossoverFreq, kWetFreqStepTimeMs, 44100.0f)
{
}

XQZEVEngine::~XQZEVEngine() = default;

XQZEVEngine::Channel::Channel(float rate)
    : inputLowPass(LinkwitzRileyFilter::Type::lowPass, rate, kMinCrossoverFreq),
      outputHighPass(LinkwitzRileyFilter::Type::highPass, rate, kMinCrossoverFreq),
      lowBandDelay(0.0f), bypassDelay(0.0f), outGainSmoother(1.0f, kGainSmoothingMs, rate),
      wetGainSmoother(1.0f, kGainSmoothingMs, rate)
{
}

XQZEVEngine::DisplayAnalysers::DisplayAnalysers()
{
    for (Part part : kDisplayedParts)
        parts[part] = std::make_unique<MagnitudeAnalyser>();
}

template <typename Function> void XQZEVEngine::DisplayAnalysers::forEach(Function&& f)
{
    for (auto& analyser : parts)
        if (analyser != nullptr)
            f(*analyser);
    f(out);
}

void XQZEVEngine::DisplayAnalysers::reset()
{
    forEach([](MagnitudeAnalyser& analyser) { analyser.reset(); });
}

double XQZEVEngine::usableSampleRate(double requested)
{
    return std::clamp(requested, kMinSampleRate, kMaxSampleRate);
}

int XQZEVEngine::displayNumBinsAt(double rate)
{
    return displayFftSizeAt(rate) / 2 + 1;
}

float XQZEVEngine::crossoverTarget(const EngineParameters& parameters) const
{
    // The filters cannot cut at or above half the sample rate; gliding toward a frequency
    // they cannot reach would only delay the way back.
    const float highest = std::max(kMinCrossoverFreq, (float)(0.49 * sampleRate));
    return std::min(parameters.wetFreqHz, highest);
}

void XQZEVEngine::prepare(const Spec& spec, const EngineParameters& parameters)
{
    // Every size below follows from the rate: NaN or a rate of zero would reach integer
    // conversions of non-finite values, and huge rates ask for sizes no memory can hold.
    if (!(spec.sampleRate > 0.0))
        return;
    sampleRate = usableSampleRate(spec.sampleRate);
    const int displayFftSize = displayFftSizeAt(sampleRate);

    const auto rate = (float)sampleRate;
    const float wetFreq = crossoverTarget(parameters);
    maxPieceSize = spec.maximumBlockSize > 0 ? std::min(spec.maximumBlockSize, kMaxPieceSize)
                                             : kDefaultPieceSize;
    const int numChannels = spec.numChannels;

    // The signal path is built afresh in memory of its own, so that a block touches few pages;
    // the last one goes back with its arena, once nothing placed there is left.
    channels.clear();
    display.reset();
    memory = std::make_unique<PageArena>();
    const PageArena::Scope placedInMemory(*memory);
    for (int c = 0; c < numChannels; ++c)
    {
        channels.push_back(std::make_unique<Channel>(rate));
        if (spec.separation == Separation::studio)
            channels.back()->studio = std::make_unique<StudioSeparation>();
    }
    display = std::make_unique<DisplayAnalysers>();

    // The channels take turns with their frame work, moved by the instance's shift, and so do
    // the three analysers; those stay put, so that every instance shows the same frame at the
    // same point of a stream (only an open editor runs them).
    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = *channels[(size_t)c];
        if (channel.studio != nullptr)
            channel.studio->prepare(sampleRate, maxPieceSize);
        else
            channel.zevProcessor.prepare(sampleRate, maxPieceSize,
                                         {spec.frameSpreading, c, numChannels, workShift});
    }

    const int numAnalysers = (int)kDisplayedParts.size() + 1;
    int lane = 0;
    display->forEach(
        [&](MagnitudeAnalyser& analyser)
        {
            analyser.prepare(displayFftSize, kDisplayOverlap,
                             {spec.frameSpreading, lane++, numAnalysers});
        });

    // The gains stand at their values: no glide follows a preparation.
    const float outGain = DBToAmp(parameters.outGainDb);
    const float wetGain = DBToAmp(parameters.wetGainDb);
    for (auto& channel : channels)
    {
        channel->outGainSmoother.reset(outGain, rate);
        channel->wetGainSmoother.reset(wetGain, rate);
    }

    setCrossoverFreq(wetFreq);
    crossoverSmoother.reset(wetFreq, rate);

    const int latency = getLatency();
    for (auto& channel : channels)
    {
        channel->lowBandDelay.setDelay((float)latency);
        channel->bypassDelay.setDelay((float)latency);
    }

    for (auto& channel : channels)
        for (auto* filter : {&channel->inputLowPass, &channel->outputHighPass})
            filter->setSampleRate(rate);

    for (auto* buffer : {&lowBand, &highBand})
        buffer->assign((size_t)maxPieceSize, 0.0f);
}

int XQZEVEngine::getLatency() const
{
    return channels.empty()
               ? 0
               : withSeparation(*channels[0], [](const auto& s) { return s.getLatency(); });
}

void XQZEVEngine::setCrossoverFreq(float freq)
{
    if (!(freq >= kMinCrossoverFreq))
        return;
    for (auto& channel : channels)
    {
        channel->inputLowPass.setCutoffFreq(freq);
        channel->outputHighPass.setCutoffFreq(freq);
    }
}

float XQZEVEngine::getCrossoverFreq() const
{
    return channels.empty() ? crossoverSmoother.getValue()
                            : channels[0]->inputLowPass.getCutoffFreq();
}

PerPart<bool> XQZEVEngine::computeMutes(const PerPart<bool>& solos, const PerPart<bool>& mutes)
{
    PerPart<bool> result;
    for (Part part : kParts)
    {
        bool otherSoloed = false;
        for (Part other : kParts)
            otherSoloed = otherSoloed || (other != part && solos[other]);
        result[part] = (mutes[part] || otherSoloed) && !solos[part];
    }
    return result;
}

void XQZEVEngine::process(float* const* samples, int numChannels, int numSamples,
                          const EngineParameters& parameters, const PartOutputs& partOutputs)
{
    numChannels = std::min(numChannels, (int)channels.size());
    if (numChannels == 0 || numSamples == 0)
        return;

    const PerPart<bool> effectiveMutes = computeMutes(parameters.solos, parameters.mutes);
    for (auto& channel : channels)
        for (Part part : kParts)
        {
            withSeparation(*channel,
                           [&](auto& s)
                           {
                               s.setMix(part, DBToAmp(parameters.levelsDb[part]));
                               s.setMute(part, effectiveMutes[part]);
                           });
        }

    crossoverSmoother.setTargetValue(crossoverTarget(parameters));
    const float distance = crossoverSmoother.getValue() - crossoverSmoother.getTargetValue();
    if (std::abs((double)distance) >= 1e-10)
        setCrossoverFreq(crossoverSmoother.process());

    const float outGain = DBToAmp(parameters.outGainDb);
    const float wetGain = DBToAmp(parameters.wetGainDb);
    for (auto& channel : channels)
    {
        channel->wetGainSmoother.setTargetValue(wetGain);
        channel->outGainSmoother.setTargetValue(outGain);
    }

    const bool feedsDisplay = displayActive && display != nullptr;
    if (feedsDisplay && displayRestart)
        display->reset();
    displayRestart = displayRestart && !feedsDisplay;

    for (int c = 0; c < numChannels; ++c)
        for (int start = 0; start < numSamples; start += maxPieceSize)
        {
            PerPart<float*> parts;
            for (Part part : kParts)
                parts[part] = partOutputs[part] != nullptr ? partOutputs[part][c] + start : nullptr;
            processPiece(*channels[(size_t)c], feedsDisplay && c == 0, samples[c] + start,
                         std::min(maxPieceSize, numSamples - start), parts);
        }
}

void XQZEVEngine::processPiece(Channel& channel, bool feedsDisplay, float* samples, int numSamples,
                               const PerPart<float*>& partOutputs)
{
    // The host's buffer is ours to write: the input is cleaned in place, and the output
    // replaces it once the separation has read it.
    SampleBuffers::replaceNonFinite(samples, numSamples);

    // The bypass line hears the input all the time, so that bypassing continues without a gap.
    channel.bypassDelay.write(samples, numSamples);

    // Below the crossover the input is not separated, only delayed; above it the separation
    // plays.
    float* low = lowBand.data();
    float* high = highBand.data();
    std::copy(samples, samples + numSamples, low);
    channel.inputLowPass.process(low, numSamples);
    channel.lowBandDelay.processSamples(low, numSamples);

    withSeparation(channel, [&](auto& s) { s.process({samples, (size_t)numSamples}, high); });
    for (Part part : kParts)
        if (partOutputs[part] != nullptr)
        {
            const SampleSpan samplesOfPart =
                withSeparation(channel, [&](const auto& s) { return s.getPart(part); });
            std::copy(samplesOfPart.begin(), samplesOfPart.end(), partOutputs[part]);
        }
    channel.outputHighPass.process(high, numSamples);
    SampleBuffers::applyGain(high, numSamples, channel.wetGainSmoother);
    for (int i = 0; i < numSamples; ++i)
        samples[i] = low[i] + high[i];

    if (feedsDisplay)
    {
        for (Part part : kDisplayedParts)
            display->parts[part]->process(
                withSeparation(channel, [&](const auto& s) { return s.getPart(part); }));
        display->out.process({samples, (size_t)numSamples});
    }

    SampleBuffers::applyGain(samples, numSamples, channel.outGainSmoother);
}

void XQZEVEngine::processBypassed(float* const* samples, int numChannels, int numSamples)
{
    numChannels = std::min(numChannels, (int)channels.size());
    for (int c = 0; c < numChannels; ++c)
    {
        auto& delay = channels[(size_t)c]->bypassDelay;
        float* s = samples[c];
        for (int i = 0; i < numSamples; ++i)
            s[i] = delay.processSample(std::isfinite(s[i]) ? s[i] : 0.0f);
    }
}

SampleSpan XQZEVEngine::getPart(int channel, Part part) const
{
    if (channel < 0 || channel >= (int)channels.size())
        return {};
    return withSeparation(*channels[(size_t)channel],
                          [&](const auto& s) { return s.getPart(part); });
}

void XQZEVEngine::copyDisplaySpectra(PerPart<std::vector<float>>* parts,
                                     std::vector<float>* out) const
{
    if (display == nullptr)
        return;
    for (Part part : kDisplayedParts)
        display->parts[part]->getMagnitudes(&(*parts)[part]);
    display->out.getMagnitudes(out);
}
