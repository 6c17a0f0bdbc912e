/*
 * Runs a stereo or mono sound-separation effect with one chain per channel. The input always feeds
 * a bypass delay, then the separation processor. Both the input and the separated signal are split
 * at the smoothed "Wet Freq". The input's low band is delayed by the separation's latency, the
 * separated high band gets Wet Gain, the two are summed, and Out Gain is applied. Channel 0's
 * sines, noise and output are analysed; after each block the magnitudes are published under a
 * try-lock for the editor to copy. prepareToPlay must run before processing: until it builds the
 * per-channel objects, processBlock leaves the audio alone. Saved states carry a version and are
 * validated before loading.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"

#include "BufProcessor.h"
#include "CrossoverSplitterNBands.h"
#include "Delay.h"
#include "OverlapAdd.h"
#include "ParamSmoother.h"
#include "Utils.h"
#include "ValueTreeStreamValidator.h"
#include "ZEVProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Given to every ParameterID, so the host sees the same parameter version across builds that keep
// it.
constexpr int kParameterVersion = 701;
// Saved states get kStateVersion; loading accepts versions from kOldestStateVersion up to
// kStateVersion.
constexpr int kStateVersion = 704;
constexpr int kOldestStateVersion = 701;
// Overlap of the display analysers' frames.
constexpr int kDisplayOverlap = 4;
constexpr float kMinSplitFreq = 20.0f;
constexpr float kMaxWetFreq = 20000.0f;
// Time the per-channel out and wet gain smoothers take to glide to a new gain.
constexpr float kGainSmoothingMs = 140.0f;
// One step per block: at 44.1 kHz the distance to a new "Wet Freq" shrinks by 0.7706 a block.
constexpr float kWetFreqSmoothingMs = 0.546875f;
// Longest piece handed to the separation at once; longer blocks are split.
constexpr int kMaxPieceSize = 65536;
// For hosts that announce no block size.
constexpr int kDefaultPieceSize = 4096;
// The rates every size and filter is built for.
constexpr double kMinSampleRate = 8000.0;
// prepareToPlay clamps every host rate into this span.
constexpr double kMaxSampleRate = 384000.0;

const char* const kVersionProperty = "version";
const char* const kIdProperty = "id";

/** A raw parameter value inside its range: hosts and loaded states can deliver anything,
    and one NaN in a smoother or filter would silence the plug-in for good. */
float readRaw(const std::atomic<float>* value, float minValue, float maxValue, float fallback)
{
    // Relaxed ordering: each parameter is read on its own, and no other data depends on the order
    // of these reads.
    const float v = value->load(std::memory_order_relaxed);
    if (!std::isfinite(v))
        return fallback;
    // A value of 15 dB comes back as 12 dB; NaN or infinity gives the fallback.
    return std::clamp(v, minValue, maxValue);
}

float readDB(const std::atomic<float>* value)
{
    // Every dB parameter spans -12 to 12 dB; an unreadable value means 0 dB, unity gain.
    return readRaw(value, -12.0f, 12.0f, 0.0f);
}

bool readSwitch(const std::atomic<float>* value)
{
    // Above 0.5 counts as on; NaN compares false and so counts as off.
    return value->load(std::memory_order_relaxed) > 0.5f;
}
} // namespace

XQZEVAudioProcessor::XQZEVAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // Cached once: the audio thread reads these atomics without going through the value tree.
    sinesMixValue = parameters.getRawParameterValue("sinesMix");
    transientsMixValue = parameters.getRawParameterValue("transientsMix");
    noiseMixValue = parameters.getRawParameterValue("noiseMix");
    outGainValue = parameters.getRawParameterValue("outGain");
    wetFreqValue = parameters.getRawParameterValue("wetFreq");
    wetGainValue = parameters.getRawParameterValue("wetGain");
    soloSinesValue = parameters.getRawParameterValue("soloSines");
    muteSinesValue = parameters.getRawParameterValue("muteSines");
    soloTransientsValue = parameters.getRawParameterValue("soloTransients");
    muteTransientsValue = parameters.getRawParameterValue("muteTransients");
    soloNoiseValue = parameters.getRawParameterValue("soloNoise");
    muteNoiseValue = parameters.getRawParameterValue("muteNoise");

    // Starts at the lowest split at 44.1 kHz; prepareToPlay resets it to the current value and the
    // real rate.
    wetFreqSmoother = std::make_unique<ParamSmoother>(kMinSplitFreq, kWetFreqSmoothingMs, 44100.0f);
}

XQZEVAudioProcessor::~XQZEVAudioProcessor()
{
    // The per-channel objects go first, in the order deleteChannelObjects needs, before the shared
    // smoother.
    deleteChannelObjects();
    wetFreqSmoother.reset();
}

juce::AudioProcessorValueTreeState::ParameterLayout XQZEVAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat =
        [&](const char* id, const char* name, float minValue, float maxValue, float defaultValue)
    {
        // The host step of 0.01 matches the step column of the parameter table.
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, kParameterVersion}, name,
            juce::NormalisableRange<float>(minValue, maxValue, 0.01f), defaultValue));
    };
    auto addBool = [&](const char* id, const char* name)
    {
        layout.add(std::make_unique<juce::AudioParameterBool>(
            juce::ParameterID{id, kParameterVersion}, name, false));
    };

    // The order is the host's parameter order.
    addFloat("sinesMix", "Sines", -12.0f, 12.0f, 0.0f);
    addFloat("transientsMix", "Transients", -12.0f, 12.0f, 0.0f);
    addFloat("noiseMix", "Noise", -12.0f, 12.0f, 0.0f);
    addFloat("outGain", "Out Gain", -12.0f, 12.0f, 0.0f);
    // Wet Freq defaults to its minimum, 20 Hz, where the whole band goes through the separation.
    addFloat("wetFreq", "Wet Freq", kMinSplitFreq, kMaxWetFreq, kMinSplitFreq);
    addFloat("wetGain", "Wet Gain", -12.0f, 12.0f, 0.0f);
    addBool("soloSines", "Solo Sines");
    addBool("muteSines", "Mute Sines");
    addBool("soloTransients", "Solo Transients");
    addBool("muteTransients", "Mute Transients");
    addBool("soloNoise", "Solo Noise");
    addBool("muteNoise", "Mute Noise");

    return layout;
}

juce::AudioProcessorEditor* XQZEVAudioProcessor::createEditor()
{
    return new XQZEVAudioProcessorEditor(*this);
}

bool XQZEVAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Only mono or stereo, with the input in the same layout as the output; a mono-in, stereo-out
    // layout is refused.
    const auto& output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

void XQZEVAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    // The version is set on the copy only, so the live parameter tree is unchanged.
    state.setProperty(kVersionProperty, kStateVersion, nullptr);
    juce::MemoryOutputStream stream(destData, true);
    state.writeToStream(stream);
}

namespace
{
/** The tree of saved-state bytes when they hold one of the versions we load, else invalid. */
juce::ValueTree readLoadableState(const void* data, int sizeInBytes)
{
    // Null or empty data is rejected before anything reads it.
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
    // Accepts versions from 701 up to but not including 705, so 703 and 704 load. NaN fails both
    // comparisons and is refused.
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

// Runs the same checks as setStateInformation but applies nothing.
bool XQZEVAudioProcessor::isLoadableState(const void* data, int sizeInBytes)
{
    return readLoadableState(data, sizeInBytes).isValid();
}

void XQZEVAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto tree = readLoadableState(data, sizeInBytes);
    // A state that fails any check is ignored, and the parameters keep their current values.
    if (tree.isValid())
        parameters.replaceState(tree);
}

const ZEVProcessor* XQZEVAudioProcessor::getSeparationProcessor(int channel) const
{
    // Returns null for a channel the current preparation has no processor for.
    if (channel < 0 || channel >= (int)zevProcessors.size())
        return nullptr;
    return zevProcessors[(size_t)channel].get();
}

int XQZEVAudioProcessor::computeDisplayFftSize(double rate)
{
    // Aims at about 23 Hz per bin: at 44.1 kHz, 44100 / 23 truncates to 1917, which
    // Utils::nearestPowerOfTwo turns into a power of two.
    return Utils::nearestPowerOfTwo((int)(rate / 23.0));
}

float XQZEVAudioProcessor::getWetFreqTarget() const
{
    // The filters cannot cut at or above half the sample rate; gliding toward a frequency
    // they cannot reach would only delay the way back.
    const float highest = std::max(kMinSplitFreq, (float)(0.49 * sampleRate));
    // At 44.1 kHz the cap is min(20000, 21609) = 20000 Hz. At 8 kHz it is 0.49 * 8000 = 3920 Hz,
    // so a setting of 10 kHz glides to 3920 Hz.
    return readRaw(wetFreqValue, kMinSplitFreq, std::min(kMaxWetFreq, highest), kMinSplitFreq);
}

void XQZEVAudioProcessor::deleteChannelObjects()
{
    // Analysers before the frame processors they point to.
    zevProcessors.clear();
    // The analysers hold raw pointers to the BufProcessors, so they are cleared before those.
    sinesAnalysers.clear();
    sinesProcessors.clear();
    noiseAnalysers.clear();
    noiseProcessors.clear();
    outAnalysers.clear();
    outProcessors.clear();
    inputCrossovers.clear();
    outputCrossovers.clear();
    lowBandDelays.clear();
    bypassDelays.clear();
    outGainSmoothers.clear();
    wetGainSmoothers.clear();
}

void XQZEVAudioProcessor::prepareToPlay(double requestedSampleRate, int maximumBlockSize)
{
    // Every size below follows from the rate: NaN or a rate of zero would reach integer
    // conversions of non-finite values, and huge rates ask for sizes no memory can hold.
    if (!(requestedSampleRate > 0.0))
        return;
    // A host rate of 768 kHz is treated as 384 kHz, and 4 kHz as 8 kHz.
    const double newSampleRate = std::clamp(requestedSampleRate, kMinSampleRate, kMaxSampleRate);
    const int displayFftSize = computeDisplayFftSize(newSampleRate);

    // The listener runs only on an actual change, under listenerLock, so it cannot race a new
    // registration.
    if (newSampleRate != sampleRate)
    {
        std::lock_guard<std::mutex> lock(listenerLock);
        sampleRate = newSampleRate;
        // Bins of a real FFT: size / 2 + 1.
        displayNumBins = displayFftSize / 2 + 1;
        if (sampleRateChangeListener)
            sampleRateChangeListener(sampleRate, displayNumBins);
    }

    const auto rate = (float)sampleRate;
    const float wetFreq = getWetFreqTarget();
    // A host block of 512 gives pieces of 512, a block of 100000 gives 65536, and no announced
    // size gives 4096.
    maxPieceSize =
        maximumBlockSize > 0 ? std::min(maximumBlockSize, kMaxPieceSize) : kDefaultPieceSize;
    const int numChannels = getTotalNumInputChannels();

    // The per-channel objects are rebuilt only when the channel count changes. Otherwise they are
    // kept and only re-prepared below.
    if (numChannels != (int)inputCrossovers.size())
    {
        deleteChannelObjects();

        for (int c = 0; c < numChannels; ++c)
        {
            zevProcessors.push_back(std::make_unique<ZEVProcessor>());
            zevProcessors.back()->prepareToPlay(sampleRate, maxPieceSize);

            auto addAnalyser = [&](std::vector<std::unique_ptr<BufProcessor>>& processors,
                                   std::vector<std::unique_ptr<OverlapAdd>>& analysers)
            {
                processors.push_back(std::make_unique<BufProcessor>());
                analysers.push_back(
                    std::make_unique<OverlapAdd>(displayFftSize, kDisplayOverlap, true, false));
                // The analyser hands each frame to its BufProcessor, which is owned by the
                // matching processors vector.
                analysers.back()->addProcessor(processors.back().get());
            };
            addAnalyser(sinesProcessors, sinesAnalysers);
            addAnalyser(noiseProcessors, noiseAnalysers);
            addAnalyser(outProcessors, outAnalysers);
        }

        // The crossovers are built at the lowest cutoff, then moved to the current target by
        // setSplitFreq.
        const float cutoff = kMinSplitFreq;
        for (auto* crossovers : {&inputCrossovers, &outputCrossovers})
            for (int c = 0; c < numChannels; ++c)
                crossovers->push_back(std::make_unique<CrossoverSplitterNBands>(2, &cutoff, rate));
        setSplitFreq(wetFreq);

        for (auto* delays : {&lowBandDelays, &bypassDelays})
            for (int c = 0; c < numChannels; ++c)
                delays->push_back(std::make_unique<Delay>((float)displayFftSize));

        for (auto* smoothers : {&outGainSmoothers, &wetGainSmoothers})
            for (int c = 0; c < numChannels; ++c)
                smoothers->push_back(std::make_unique<ParamSmoother>(1.0f, kGainSmoothingMs, rate));
    }

    for (auto& zev : zevProcessors)
        zev->prepareToPlay(sampleRate, maxPieceSize);

    for (auto* analysers : {&sinesAnalysers, &noiseAnalysers, &outAnalysers})
        for (auto& analyser : *analysers)
        {
            analyser->setFftSize(displayFftSize);
            analyser->setOverlap(kDisplayOverlap);
        }
    // The first frame and the first block must find their room: LV2 hosts make a new instance
    // at every preparation.
    for (auto* processors : {&sinesProcessors, &noiseProcessors, &outProcessors})
        for (auto& processor : *processors)
            processor->reserve(displayFftSize / 2 + 1);

    // The gains stand at their values: no glide follows a preparation.
    const float outGain = Utils::DBToAmp(readDB(outGainValue));
    const float wetGain = Utils::DBToAmp(readDB(wetGainValue));
    for (auto& smoother : outGainSmoothers)
        smoother->reset(outGain, rate);
    for (auto& smoother : wetGainSmoothers)
        smoother->reset(wetGain, rate);

    // Applies to kept and new crossovers alike, and the smoother starts at the same value, so
    // there is no glide.
    setSplitFreq(wetFreq);
    wetFreqSmoother->reset(wetFreq, rate);

    // The latency comes from channel 0's separation processor; 0 while there is none.
    const int latency = getLatency();
    setLatencySamples(latency);
    updateHostDisplay();

    // Both delay lines match the separation's latency, so the dry low band and the bypass line
    // stay aligned with the separated signal.
    for (auto* delays : {&lowBandDelays, &bypassDelays})
        for (auto& delay : *delays)
            delay->setDelay((float)latency);

    for (auto* crossovers : {&inputCrossovers, &outputCrossovers})
        for (auto& crossover : *crossovers)
        {
            crossover->reset(rate);
            crossover->reserve(maxPieceSize);
        }

    // Pieces never exceed maxPieceSize, so processPiece's resizes stay inside this reserved room.
    for (auto* buffer :
         {&inBuffer, &outBuffer, &partBuffer, &inBands[0], &inBands[1], &outBands[0], &outBands[1]})
        buffer->reserve((size_t)maxPieceSize);

    const auto numBins = (size_t)(displayFftSize / 2 + 1);
    // The magnitude vectors are also copied by the editor, so they are reserved under the display
    // lock.
    std::lock_guard<std::mutex> lock(displayLock);
    for (auto* magns : {&noiseMagns, &sinesMagns, &outMagns})
        magns->reserve(numBins);
}

int XQZEVAudioProcessor::getLatency() const
{
    return zevProcessors.empty() ? 0 : zevProcessors[0]->getLatency();
}

void XQZEVAudioProcessor::setSplitFreq(float freq)
{
    // Rejects NaN and anything below 20 Hz; the crossovers keep their last cutoff.
    if (!(freq >= kMinSplitFreq))
        return;
    for (auto* crossovers : {&inputCrossovers, &outputCrossovers})
        for (auto& crossover : *crossovers)
            crossover->setCutoffFreq(0, freq);
}

float XQZEVAudioProcessor::getSplitFreq() const
{
    // Before preparation there are no crossovers, and the smoother's value stands in for the
    // cutoff.
    return inputCrossovers.empty() ? wetFreqSmoother->getValue()
                                   : inputCrossovers[0]->getCutoffFreq(0);
}

// A part is muted if its own mute is on or another part is soloed, unless it is soloed itself.
// Example: with Solo Transients on and Mute Sines on, sines are muted, transients play (even if
// their mute is on) and noise is muted.
void XQZEVAudioProcessor::computeMutes(const bool solos[3], const bool mutes[3], bool result[3])
{
    for (int i = 0; i < 3; ++i)
    {
        bool otherSoloed = false;
        for (int j = 0; j < 3; ++j)
            otherSoloed = otherSoloed || (j != i && solos[j]);
        result[i] = (mutes[i] || otherSoloed) && !solos[i];
    }
}

void XQZEVAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numInputs = getTotalNumInputChannels();
    // Output channels without an input are cleared rather than left holding whatever the host
    // passed in.
    for (int c = numInputs; c < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear(c, 0, numSamples);

    const int numChannels =
        std::min({numInputs, buffer.getNumChannels(), (int)zevProcessors.size()});
    // Before preparation there are no processors, so the audio passes through untouched.
    if (numChannels == 0 || numSamples == 0)
        return;

    const float sinesMix = Utils::DBToAmp(readDB(sinesMixValue));
    const float transientsMix = Utils::DBToAmp(readDB(transientsMixValue));
    const float noiseMix = Utils::DBToAmp(readDB(noiseMixValue));
    const float outGain = Utils::DBToAmp(readDB(outGainValue));
    const float wetGain = Utils::DBToAmp(readDB(wetGainValue));

    const bool solos[3] = {readSwitch(soloSinesValue), readSwitch(soloTransientsValue),
                           readSwitch(soloNoiseValue)};
    const bool mutes[3] = {readSwitch(muteSinesValue), readSwitch(muteTransientsValue),
                           readSwitch(muteNoiseValue)};
    bool effectiveMutes[3];
    computeMutes(solos, mutes, effectiveMutes);

    // Every channel gets the same mixes and effective mutes.
    for (auto& zev : zevProcessors)
    {
        zev->setSinesMix(sinesMix);
        zev->setTransientsMix(transientsMix);
        zev->setNoiseMix(noiseMix);
        zev->setMuteSines(effectiveMutes[0]);
        zev->setMuteTransients(effectiveMutes[1]);
        zev->setMuteNoise(effectiveMutes[2]);
    }

    // One smoother step per block, and only while the split is more than 1e-10 Hz from its target.
    // Settled blocks leave the crossovers alone.
    wetFreqSmoother->setTargetValue(getWetFreqTarget());
    const float distance = wetFreqSmoother->getValue() - wetFreqSmoother->getTargetValue();
    if (std::abs((double)distance) >= 1e-10)
        setSplitFreq(wetFreqSmoother->process());

    for (auto& smoother : wetGainSmoothers)
        smoother->setTargetValue(wetGain);
    for (auto& smoother : outGainSmoothers)
        smoother->setTargetValue(outGain);

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer(c);
        // A block of 10000 samples with pieces of 4096 is processed as 4096, 4096 and 1808.
        for (int start = 0; start < numSamples; start += maxPieceSize)
            processPiece(c, samples + start, std::min(maxPieceSize, numSamples - start));
    }

    // Published once per block, after every channel has been processed.
    publishDisplayBuffers();
}

void XQZEVAudioProcessor::processPiece(int c, float* samples, int numSamples)
{
    const auto n = (size_t)numSamples;

    inBuffer.resize(n);
    std::copy(samples, samples + n, inBuffer.begin());
    // Non-finite samples are replaced before they reach the delay, the separation or the filters.
    Utils::replaceNonFinite(inBuffer.data(), numSamples);

    // The bypass line hears the input all the time, so that bypassing continues without a gap.
    auto& bypassDelay = *bypassDelays[(size_t)c];
    for (float s : inBuffer)
        bypassDelay.processSample(s);

    auto& zev = *zevProcessors[(size_t)c];
    zev.process(inBuffer, &outBuffer);

    // Below the split the input stays untouched, only delayed; above it the separation plays.
    inputCrossovers[(size_t)c]->split(inBuffer, inBands);
    outputCrossovers[(size_t)c]->split(outBuffer, outBands);
    lowBandDelays[(size_t)c]->processSamples(&inBands[0]);
    // Wet Gain, smoothed per channel, applies only to the separated band above the split.
    Utils::applyGain(outBands[1], &outBands[1], wetGainSmoothers[(size_t)c].get());
    Utils::addBuffers(&outBuffer, inBands[0], outBands[1]);

    // Only channel 0 feeds the display analysers.
    if (c == 0)
    {
        // partBuffer is reused for the sines and then the noise, each fed to its analyser before
        // being overwritten.
        zev.getSinesBuffer(&partBuffer);
        sinesAnalysers[0]->feed(partBuffer);
        zev.getNoiseBuffer(&partBuffer);
        noiseAnalysers[0]->feed(partBuffer);
        outAnalysers[0]->feed(outBuffer);
    }

    // Out Gain comes after the analysers, so the displayed output spectrum leaves it out.
    Utils::applyGain(outBuffer, &outBuffer, outGainSmoothers[(size_t)c].get());
    std::copy(outBuffer.begin(), outBuffer.end(), samples);
}

void XQZEVAudioProcessor::publishDisplayBuffers()
{
    // Never wait for the editor: if it is copying, the next block brings fresher spectra.
    std::unique_lock<std::mutex> lock(displayLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;

    sinesProcessors[0]->getMagnsBuffer(&sinesMagns);
    noiseProcessors[0]->getMagnsBuffer(&noiseMagns);
    outProcessors[0]->getMagnsBuffer(&outMagns);
    // Set only after all three vectors are copied, while still holding the lock.
    newData.store(true);
}

void XQZEVAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    // Before preparation there are no bypass delays, and the audio passes unchanged.
    const int numChannels = std::min(buffer.getNumChannels(), (int)bypassDelays.size());

    for (int c = 0; c < numChannels; ++c)
    {
        auto& delay = *bypassDelays[(size_t)c];
        float* samples = buffer.getWritePointer(c);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = delay.processSample(std::isfinite(samples[i]) ? samples[i] : 0.0f);
    }

    for (int c = getTotalNumInputChannels();
         c < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear(c, 0, numSamples);
}

bool XQZEVAudioProcessor::getBuffers(std::vector<float>* noise, std::vector<float>* sines,
                                     std::vector<float>* out)
{
    // A quick check without the lock; with nothing new, the editor never blocks the audio thread's
    // try-lock.
    if (!newData.load())
        return false;

    std::lock_guard<std::mutex> lock(displayLock);
    *noise = noiseMagns;
    *sines = sinesMagns;
    *out = outMagns;
    // Cleared under the lock, so a publish that follows is not lost.
    newData.store(false);
    return true;
}

void XQZEVAudioProcessor::setSampleRateChangeListener(std::function<void(double, int)> listener)
{
    // Taken under the same lock prepareToPlay holds while calling the listener, so a replaced or
    // cleared listener is never called afterwards.
    std::lock_guard<std::mutex> lock(listenerLock);
    sampleRateChangeListener = std::move(listener);
}

bool XQZEVAudioProcessor::getDisplayFormat(double* rate, int* numBins) const
{
    std::lock_guard<std::mutex> lock(listenerLock);
    // False while no positive rate has been prepared.
    if (!(sampleRate > 0.0))
        return false;
    *rate = sampleRate;
    *numBins = displayNumBins;
    return true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new XQZEVAudioProcessor();
}
