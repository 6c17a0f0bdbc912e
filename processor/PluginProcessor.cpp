#include "PluginProcessor.h"

#include "Decibels.h"
#include "RealFFT.h"
#include "SampleBuffers.h"
#include "ValueTreeStreamValidator.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kParameterVersion = 701;
constexpr int kStateVersion = 704;
constexpr int kOldestStateVersion = 701;
constexpr int kDisplayOverlap = 4;
constexpr float kMinSplitFreq = 20.0f;
constexpr float kGainSmoothingMs = 140.0f;
// The wet-frequency smoother steps once per block, not per sample, so this "time" only sets the
// per-block factor: at 44.1 kHz the distance to a new "Wet Freq" shrinks by 0.7706 a block.
constexpr float kWetFreqStepTimeMs = 0.546875f;
// Longest piece handed to the separation at once; longer blocks are split.
constexpr int kMaxPieceSize = 65536;
// For hosts that announce no block size.
constexpr int kDefaultPieceSize = 4096;
// The rates every size and filter is built for.
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 384000.0;

const char* const kVersionProperty = "version";
const char* const kIdProperty = "id";

/** A raw parameter value inside its range: hosts and loaded states can deliver anything,
    and one NaN in a smoother or filter would silence the plug-in for good. */
float readRaw(const std::atomic<float>* value, float minValue, float maxValue, float fallback)
{
    const float v = value->load(std::memory_order_relaxed);
    if (!std::isfinite(v))
        return fallback;
    return std::clamp(v, minValue, maxValue);
}
} // namespace

XQZEVAudioProcessor::XQZEVAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMETERS", createParameterLayout()),
      wetFreqSmoother(kMinSplitFreq, kWetFreqStepTimeMs, 44100.0f)
{
    for (size_t i = 0; i < kParameters.size(); ++i)
        rawValues[i] = parameters.getRawParameterValue(kParameters[i].id);
}

XQZEVAudioProcessor::~XQZEVAudioProcessor() = default;

XQZEVAudioProcessor::Channel::Channel(float sampleRate)
    : inputLowPass(LinkwitzRileyFilter::Type::lowPass, sampleRate, kMinSplitFreq),
      outputHighPass(LinkwitzRileyFilter::Type::highPass, sampleRate, kMinSplitFreq),
      lowBandDelay(0.0f),
      bypassDelay(0.0f),
      outGainSmoother(1.0f, kGainSmoothingMs, sampleRate),
      wetGainSmoother(1.0f, kGainSmoothingMs, sampleRate)
{
}

XQZEVAudioProcessor::DisplayAnalysers::DisplayAnalysers(int fftSize) : out(fftSize, kDisplayOverlap)
{
    for (Part part : kDisplayedParts)
        parts[part] = std::make_unique<MagnitudeAnalyser>(fftSize, kDisplayOverlap);
}

template <typename Function>
void XQZEVAudioProcessor::DisplayAnalysers::forEach(Function&& f)
{
    for (auto& analyser : parts)
        if (analyser != nullptr)
            f(*analyser);
    f(out);
}

void XQZEVAudioProcessor::DisplayAnalysers::restart()
{
    forEach([](MagnitudeAnalyser& analyser) { analyser.restart(); });
}

void XQZEVAudioProcessor::setDisplayActive(bool active)
{
    if (active)
        displayRestart.store(true);
    else
        newData.store(false);
    displayActive.store(active);
}

juce::AudioProcessorValueTreeState::ParameterLayout XQZEVAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The table's order is the host's parameter order.
    for (const auto& p : kParameters)
    {
        const juce::ParameterID id{p.id, kParameterVersion};
        if (p.isSwitch())
            layout.add(std::make_unique<juce::AudioParameterBool>(id, p.name,
                                                                  p.defaultValue > 0.5f));
        else
            layout.add(std::make_unique<juce::AudioParameterFloat>(
                id, p.name, juce::NormalisableRange<float>(p.minValue, p.maxValue, p.step),
                p.defaultValue));
    }

    return layout;
}

bool XQZEVAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

void XQZEVAudioProcessor::setCurrentProgram(int index)
{
    if (index != 0)
        return;
    // Through the host's own path, so that it records the new values and the project's state
    // and automation lanes follow.
    for (const auto& p : kParameters)
    {
        auto* param = parameters.getParameter(p.id);
        param->setValueNotifyingHost(param->getDefaultValue());
    }
}

void XQZEVAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty(kVersionProperty, kStateVersion, nullptr);
    juce::MemoryOutputStream stream(destData, true);
    state.writeToStream(stream);
}

namespace
{
/** The tree of saved-state bytes when they hold one of the versions we load, else invalid. */
juce::ValueTree readLoadableState(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};

    // JUCE's reader trusts the counts it reads, so damaged bytes could make it allocate
    // gigabytes or loop for minutes: only a well-formed stream reaches it.
    if (!ValueTreeStreamValidator::isWellFormed(data, (size_t)sizeInBytes))
        return {};

    const auto tree = juce::ValueTree::readFromData(data, (size_t)sizeInBytes);
    if (!tree.isValid())
        return {};

    // Compared as a double: another writer may have stored NaN or a number no int can hold,
    // and converting those to int is undefined.
    const double version = tree.getProperty(kVersionProperty, 0);
    if (!(version >= kOldestStateVersion && version < kStateVersion + 1))
        return {};

    // The parameter tree turns every child's "id" into text, which is undefined in JUCE for a
    // NaN; states we write only ever hold text ids.
    for (const auto& child : tree)
        if (child.hasProperty(kIdProperty) && !child.getProperty(kIdProperty).isString())
            return {};
    return tree;
}
} // namespace

bool XQZEVAudioProcessor::isLoadableState(const void* data, int sizeInBytes)
{
    return readLoadableState(data, sizeInBytes).isValid();
}

void XQZEVAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto tree = readLoadableState(data, sizeInBytes);
    if (tree.isValid())
        parameters.replaceState(tree);
}

const ZEVProcessor* XQZEVAudioProcessor::getSeparationProcessor(int channel) const
{
    if (channel < 0 || channel >= (int)channels.size())
        return nullptr;
    return &channels[(size_t)channel]->separation;
}

int XQZEVAudioProcessor::computeDisplayFftSize(double rate)
{
    return nearestPowerOfTwo((int)(rate / 23.0));
}

float XQZEVAudioProcessor::readParameter(Param param) const
{
    const auto& p = parameter(param);
    return readRaw(rawValues[(size_t)param], p.minValue, p.maxValue, p.defaultValue);
}

bool XQZEVAudioProcessor::readSwitch(Param param) const
{
    return rawValues[(size_t)param]->load(std::memory_order_relaxed) > 0.5f;
}

float XQZEVAudioProcessor::getWetFreqTarget() const
{
    // The filters cannot cut at or above half the sample rate; gliding toward a frequency
    // they cannot reach would only delay the way back.
    const auto& p = parameter(Param::wetFreq);
    const float highest = std::max(kMinSplitFreq, (float)(0.49 * sampleRate));
    return readRaw(rawValues[(size_t)Param::wetFreq], p.minValue, std::min(p.maxValue, highest),
                   p.defaultValue);
}

void XQZEVAudioProcessor::prepareToPlay(double requestedSampleRate, int maximumBlockSize)
{
    // Every size below follows from the rate: NaN or a rate of zero would reach integer
    // conversions of non-finite values, and huge rates ask for sizes no memory can hold.
    if (!(requestedSampleRate > 0.0))
        return;
    const double newSampleRate = std::clamp(requestedSampleRate, kMinSampleRate, kMaxSampleRate);
    const int displayFftSize = computeDisplayFftSize(newSampleRate);

    if (newSampleRate != sampleRate)
    {
        std::lock_guard<std::mutex> lock(listenerLock);
        sampleRate = newSampleRate;
        displayNumBins = displayFftSize / 2 + 1;
        if (sampleRateChangeListener)
            sampleRateChangeListener(sampleRate, displayNumBins);
    }

    const auto rate = (float)sampleRate;
    const float wetFreq = getWetFreqTarget();
    maxPieceSize =
        maximumBlockSize > 0 ? std::min(maximumBlockSize, kMaxPieceSize) : kDefaultPieceSize;
    const int numChannels = getTotalNumInputChannels();

    if (numChannels != (int)channels.size())
    {
        channels.clear();
        display.reset();
        for (int c = 0; c < numChannels; ++c)
            channels.push_back(std::make_unique<Channel>(rate));
        display = std::make_unique<DisplayAnalysers>(displayFftSize);
        setSplitFreq(wetFreq);
    }

    // The channels take turns with their frame work, and so do the three analysers.
    for (int c = 0; c < numChannels; ++c)
    {
        auto& separation = channels[(size_t)c]->separation;
        separation.setFrameSpreading(frameSpreading);
        separation.setWorkLane(c, numChannels);
        separation.prepareToPlay(sampleRate, maxPieceSize);
    }

    const int numAnalysers = (int)kDisplayedParts.size() + 1;
    int lane = 0;
    display->forEach(
        [&](MagnitudeAnalyser& analyser)
        {
            analyser.setFftSize(displayFftSize);
            analyser.setOverlap(kDisplayOverlap);
            analyser.setSpread(frameSpreading, lane++, numAnalysers);
        });

    // The gains stand at their values: no glide follows a preparation.
    const float outGain = DBToAmp(readParameter(Param::outGain));
    const float wetGain = DBToAmp(readParameter(Param::wetGain));
    for (auto& channel : channels)
    {
        channel->outGainSmoother.reset(outGain, rate);
        channel->wetGainSmoother.reset(wetGain, rate);
    }

    setSplitFreq(wetFreq);
    wetFreqSmoother.reset(wetFreq, rate);

    const int latency = getLatency();
    setLatencySamples(latency);
    updateHostDisplay();

    for (auto& channel : channels)
    {
        channel->lowBandDelay.setDelay((float)latency);
        channel->bypassDelay.setDelay((float)latency);
    }

    for (auto& channel : channels)
        for (auto* filter : {&channel->inputLowPass, &channel->outputHighPass})
            filter->setSampleRate(rate);

    for (auto* buffer : {&inBuffer, &outBuffer, &lowBand, &highBand})
        buffer->reserve((size_t)maxPieceSize);

    const auto numBins = (size_t)(displayFftSize / 2 + 1);
    std::lock_guard<std::mutex> lock(displayLock);
    for (Part part : kDisplayedParts)
        partMagns[part].reserve(numBins);
    outMagns.reserve(numBins);
}

int XQZEVAudioProcessor::getLatency() const
{
    return channels.empty() ? 0 : channels[0]->separation.getLatency();
}

void XQZEVAudioProcessor::setSplitFreq(float freq)
{
    if (!(freq >= kMinSplitFreq))
        return;
    for (auto& channel : channels)
    {
        channel->inputLowPass.setCutoffFreq(freq);
        channel->outputHighPass.setCutoffFreq(freq);
    }
}

float XQZEVAudioProcessor::getSplitFreq() const
{
    return channels.empty() ? wetFreqSmoother.getValue()
                            : channels[0]->inputLowPass.getCutoffFreq();
}

PerPart<bool> XQZEVAudioProcessor::computeMutes(const PerPart<bool>& solos,
                                                const PerPart<bool>& mutes)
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

void XQZEVAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numInputs = getTotalNumInputChannels();
    for (int c = numInputs; c < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear(c, 0, numSamples);

    const int numChannels =
        std::min({numInputs, buffer.getNumChannels(), (int)channels.size()});
    if (numChannels == 0 || numSamples == 0)
        return;

    PerPart<float> mixes;
    PerPart<bool> solos;
    PerPart<bool> mutes;
    for (Part part : kParts)
    {
        mixes[part] = DBToAmp(readParameter(kPartParams[part].mix));
        solos[part] = readSwitch(kPartParams[part].solo);
        mutes[part] = readSwitch(kPartParams[part].mute);
    }
    const PerPart<bool> effectiveMutes = computeMutes(solos, mutes);
    const float outGain = DBToAmp(readParameter(Param::outGain));
    const float wetGain = DBToAmp(readParameter(Param::wetGain));

    for (auto& channel : channels)
        for (Part part : kParts)
        {
            channel->separation.setMix(part, mixes[part]);
            channel->separation.setMute(part, effectiveMutes[part]);
        }

    wetFreqSmoother.setTargetValue(getWetFreqTarget());
    const float distance = wetFreqSmoother.getValue() - wetFreqSmoother.getTargetValue();
    if (std::abs((double)distance) >= 1e-10)
        setSplitFreq(wetFreqSmoother.process());

    for (auto& channel : channels)
    {
        channel->wetGainSmoother.setTargetValue(wetGain);
        channel->outGainSmoother.setTargetValue(outGain);
    }

    // Analysing for the display costs as much as a fifth of the block: only while someone looks.
    const bool feedsDisplay = displayActive.load() && display != nullptr;
    if (feedsDisplay && displayRestart.exchange(false))
        display->restart();

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer(c);
        for (int start = 0; start < numSamples; start += maxPieceSize)
            processPiece(*channels[(size_t)c], feedsDisplay && c == 0, samples + start,
                         std::min(maxPieceSize, numSamples - start));
    }

    if (feedsDisplay)
        publishDisplayBuffers();
}

void XQZEVAudioProcessor::processPiece(Channel& channel, bool feedsDisplay, float* samples,
                                       int numSamples)
{
    const auto n = (size_t)numSamples;

    inBuffer.resize(n);
    std::copy(samples, samples + n, inBuffer.begin());
    SampleBuffers::replaceNonFinite(inBuffer.data(), numSamples);

    // The bypass line hears the input all the time, so that bypassing continues without a gap.
    channel.bypassDelay.write(inBuffer.data(), numSamples);

    auto& zev = channel.separation;
    zev.process(inBuffer, &outBuffer);

    // Below the split the input stays untouched, only delayed; above it the separation plays.
    lowBand.assign(inBuffer.begin(), inBuffer.end());
    channel.inputLowPass.process(&lowBand);
    highBand.assign(outBuffer.begin(), outBuffer.end());
    channel.outputHighPass.process(&highBand);
    channel.lowBandDelay.processSamples(&lowBand);
    SampleBuffers::applyGain(highBand, &highBand, &channel.wetGainSmoother);
    SampleBuffers::addBuffers(&outBuffer, lowBand, highBand);

    if (feedsDisplay)
    {
        for (Part part : kDisplayedParts)
            display->parts[part]->feed(zev.getPart(part));
        display->out.feed(outBuffer);
    }

    SampleBuffers::applyGain(outBuffer, &outBuffer, &channel.outGainSmoother);
    std::copy(outBuffer.begin(), outBuffer.end(), samples);
}

void XQZEVAudioProcessor::publishDisplayBuffers()
{
    // Never wait for the editor: if it is copying, the next block brings fresher spectra.
    std::unique_lock<std::mutex> lock(displayLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;

    for (Part part : kDisplayedParts)
        display->parts[part]->getMagnitudes(&partMagns[part]);
    display->out.getMagnitudes(&outMagns);
    newData.store(true);
}

void XQZEVAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min(buffer.getNumChannels(), (int)channels.size());

    for (int c = 0; c < numChannels; ++c)
    {
        auto& delay = channels[(size_t)c]->bypassDelay;
        float* samples = buffer.getWritePointer(c);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = delay.processSample(std::isfinite(samples[i]) ? samples[i] : 0.0f);
    }

    for (int c = getTotalNumInputChannels();
         c < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear(c, 0, numSamples);
}

bool XQZEVAudioProcessor::getDisplaySpectra(PerPart<std::vector<float>>* parts,
                                            std::vector<float>* out)
{
    if (!newData.load())
        return false;

    std::lock_guard<std::mutex> lock(displayLock);
    for (Part part : kDisplayedParts)
        (*parts)[part] = partMagns[part];
    *out = outMagns;
    newData.store(false);
    return true;
}


void XQZEVAudioProcessor::setSampleRateChangeListener(std::function<void(double, int)> listener)
{
    std::lock_guard<std::mutex> lock(listenerLock);
    sampleRateChangeListener = std::move(listener);
}

bool XQZEVAudioProcessor::getDisplayFormat(double* rate, int* numBins) const
{
    std::lock_guard<std::mutex> lock(listenerLock);
    if (!(sampleRate > 0.0))
        return false;
    *rate = sampleRate;
    *numBins = displayNumBins;
    return true;
}

