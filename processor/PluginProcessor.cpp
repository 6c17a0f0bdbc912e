/*
 * Wraps the signal engine for a host. It builds the parameter layout from kParameters and caches
 * each parameter's raw atomic, so the audio thread reads values by index. It prepares the engine,
 * and skips a fresh preparation when only the part buses changed. Each block reads the parameters
 * once, passes the engine the main channels plus pointers into any enabled part buses, and then
 * repeats mono parts onto stereo buses. Spectra reach the message thread through displayLock,
 * which the audio thread only tries, and the newData flag.
 */
#include "PluginProcessor.h"

#include "SavedState.h"

#include <algorithm>
#include <cmath>

namespace
{
// The version hint every juce::ParameterID carries; it is separate from SavedState::kVersion,
// which tags the saved tree.
constexpr int kParameterVersion = 701;
} // namespace

XQZEVAudioProcessor::XQZEVAudioProcessor(PartBuses partBuses)
    : AudioProcessor(busesWith(partBuses)),
      parameters(*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // rawValues is indexed by position in kParameters, and readParameters indexes it with
    // (size_t)Param, so each Param value must equal its entry's position in that table.
    for (size_t i = 0; i < kParameters.size(); ++i)
        rawValues[i] = parameters.getRawParameterValue(kParameters[i].id);
}

XQZEVAudioProcessor::~XQZEVAudioProcessor() = default;

juce::AudioProcessor::BusesProperties XQZEVAudioProcessor::busesWith(PartBuses partBuses)
{
    auto buses = BusesProperties()
                     .withInput("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput("Output", juce::AudioChannelSet::stereo(), true);
    // The last argument of withOutput is whether the bus starts enabled, so optional declares the
    // three part buses off and always declares them on.
    if (partBuses != PartBuses::none)
        for (const auto name : {"Sines", "Transients", "Noise"})
            buses = buses.withOutput(name, juce::AudioChannelSet::stereo(),
                                     partBuses == PartBuses::always);
    return buses;
}

void XQZEVAudioProcessor::setDisplayActive(bool active)
{
    // The restart flag is stored before displayActive, so an audio thread that sees active also
    // sees the restart request. Switching off clears newData, so getDisplaySpectra returns false
    // until fresh spectra are published.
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
        // A switch becomes a bool that defaults to on when its defaultValue exceeds 0.5;
        // everything else becomes a stepped float.
        if (p.isSwitch())
            layout.add(
                std::make_unique<juce::AudioParameterBool>(id, p.name, p.defaultValue > 0.5f));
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
    // Exactly one input bus is allowed, and its layout must match the main output, because the
    // engine processes the input channels in place.
    if (layouts.inputBuses.size() != 1 || layouts.getMainInputChannelSet() != output)
        return false;
    // A part's bus is like the main output, or stereo beside a mono one (its default, which
    // VST3 hosts pass for a bus they leave off), both sides then carrying the mono part.
    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
    {
        const auto& part = layouts.outputBuses.getReference(bus);
        // With a mono main output, a stereo part bus passes this check. With a stereo main output,
        // a mono part bus fails it.
        if (!part.isDisabled() && part != output && part != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

void XQZEVAudioProcessor::processorLayoutsChanged()
{
    // This flag is consumed and cleared by the next prepareToPlay.
    layoutChangedSincePreparation = true;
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
        // getDefaultValue and setValueNotifyingHost both work on the normalised 0 … 1 value.
        param->setValueNotifyingHost(param->getDefaultValue());
    }
}

void XQZEVAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    // The tag is set on the copy only. It is the value readLoadable checks before
    // setStateInformation accepts bytes.
    state.setProperty(SavedState::kVersionProperty, SavedState::kVersion, nullptr);
    juce::MemoryOutputStream stream(destData, true);
    state.writeToStream(stream);
}

bool XQZEVAudioProcessor::isLoadableState(const void* data, int sizeInBytes)
{
    // Non-positive sizes are rejected before the cast to size_t, which would turn a negative size
    // into a huge one.
    return sizeInBytes > 0 && SavedState::readLoadable(data, (size_t)sizeInBytes).isValid();
}

void XQZEVAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;
    const auto tree = SavedState::readLoadable(data, (size_t)sizeInBytes);
    if (tree.isValid())
        parameters.replaceState(tree);
}

EngineParameters XQZEVAudioProcessor::readParameters() const
{
    return EngineParameters::read(
        [this](Param p) { return rawValues[(size_t)p]->load(std::memory_order_relaxed); });
}

void XQZEVAudioProcessor::prepareToPlay(double requestedSampleRate, int maximumBlockSize)
{
    // The negated comparison also rejects NaN.
    if (!(requestedSampleRate > 0.0))
        return;
    const double newSampleRate = XQZEVEngine::usableSampleRate(requestedSampleRate);
    if (newSampleRate != sampleRate)
    {
        // The lock keeps the listener swap in setSampleRateChangeListener from racing with this
        // call. It also keeps getDisplayFormat from reading a rate without its bin count.
        std::lock_guard<std::mutex> lock(listenerLock);
        sampleRate = newSampleRate;
        displayNumBins = XQZEVEngine::displayNumBinsAt(sampleRate);
        if (sampleRateChangeListener)
            sampleRateChangeListener(sampleRate, displayNumBins);
    }

    XQZEVEngine::Spec spec;
    spec.sampleRate = sampleRate;
    spec.maximumBlockSize = maximumBlockSize;
    spec.numChannels = getTotalNumInputChannels();
    spec.frameSpreading = frameSpreading;
    // A host that switched only the parts' buses re-activates the plug-in with everything else
    // as it was: the signal path goes on where it stood.
    const bool unchanged = engine.isPrepared() && spec.sampleRate == preparedSpec.sampleRate &&
                           spec.maximumBlockSize == preparedSpec.maximumBlockSize &&
                           spec.numChannels == preparedSpec.numChannels &&
                           spec.frameSpreading == preparedSpec.frameSpreading;
    // Preparation is skipped only when the spec is unchanged and a layout change came in between.
    // A repeated preparation with an identical spec and no bus change still resets the engine.
    if (!(unchanged && layoutChangedSincePreparation))
        engine.prepare(spec, readParameters());
    preparedSpec = spec;
    layoutChangedSincePreparation = false;

    // Latency is reported after prepare because it depends on the spec, frameSpreading included.
    setLatencySamples(engine.getLatency());
    updateHostDisplay();

    std::lock_guard<std::mutex> lock(displayLock);
    // Reserving under displayLock keeps this from racing an editor copy. Filling the vectors up to
    // displayNumBins values then needs no reallocation.
    for (Part part : kDisplayedParts)
        partMagns[part].reserve((size_t)displayNumBins);
    outMagns.reserve((size_t)displayNumBins);
}

int XQZEVAudioProcessor::getLatency() const
{
    return engine.getLatency();
}

void XQZEVAudioProcessor::setSplitFreq(float freq)
{
    engine.setCrossoverFreq(freq);
}

float XQZEVAudioProcessor::getSplitFreq() const
{
    return engine.getCrossoverFreq();
}

void XQZEVAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numInputs = getTotalNumInputChannels();
    // Output channels past the inputs belong to the part buses, or are spare, and may hold stale
    // data. Disabled buses get no writes from the engine, so all of them start silent. For
    // example, stereo main plus three stereo parts gives 8 channels, and channels 2 to 7 are
    // cleared.
    for (int c = numInputs; c < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear(c, 0, numSamples);

    // Analysing for the display costs as much as a fifth of the block: only while someone looks.
    const bool active = displayActive.load();
    engine.setDisplayActive(active);
    if (active && displayRestart.exchange(false))
        engine.restartDisplay();

    // The engine only ever touches as many channels as both the host's inputs and the buffer
    // provide.
    const int numChannels = std::min(numInputs, buffer.getNumChannels());
    engine.process(buffer.getArrayOfWritePointers(), numChannels, numSamples, readParameters(),
                   partOutputsIn(buffer, numChannels));
    // Only a mono signal path needs this: its part buses may be stereo, and the engine filled just
    // their first channel.
    if (numChannels == 1)
        copyMonoPartsToStereoBuses(buffer);

    if (active && engine.isPrepared() && numChannels > 0 && numSamples > 0)
        publishDisplayBuffers();
}

template <typename Function>
void XQZEVAudioProcessor::forEachPartBus(const juce::AudioBuffer<float>& buffer, int numChannels,
                                         Function&& f) const
{
    for (Part part : kParts)
    {
        // Bus 0 is the main output, so part buses start at index 1.
        const int busIndex = 1 + index(part);
        const auto* bus = getBus(false, busIndex);
        // A bus with fewer channels than the engine writes is skipped. A stereo bus beside a mono
        // path passes, and its extra channel is filled by copyMonoPartsToStereoBuses.
        if (bus == nullptr || !bus->isEnabled() || bus->getNumberOfChannels() < numChannels)
            continue;
        const int first = getChannelIndexInProcessBlockBuffer(false, busIndex, 0);
        const int count = bus->getNumberOfChannels();
        // This guards against a host buffer with fewer channels than the declared layout.
        if (first + count <= buffer.getNumChannels())
            f(part, first, count);
    }
}

XQZEVEngine::PartOutputs XQZEVAudioProcessor::partOutputsIn(juce::AudioBuffer<float>& buffer,
                                                            int numChannels) const
{
    XQZEVEngine::PartOutputs outputs;
    float* const* channels = buffer.getArrayOfWritePointers();
    forEachPartBus(buffer, numChannels,
                   [&](Part part, int first, int) { outputs[part] = channels + first; });
    return outputs;
}

void XQZEVAudioProcessor::copyMonoPartsToStereoBuses(juce::AudioBuffer<float>& buffer) const
{
    forEachPartBus(buffer, 1,
                   [&](Part, int first, int count)
                   {
                       // For a stereo bus whose first channel is c, this copies c into c+1.
                       for (int c = first + 1; c < first + count; ++c)
                           buffer.copyFrom(c, 0, buffer, first, 0, buffer.getNumSamples());
                   });
}

void XQZEVAudioProcessor::publishDisplayBuffers()
{
    // Never wait for the editor: if it is copying, the next block brings fresher spectra.
    std::unique_lock<std::mutex> lock(displayLock, std::try_to_lock);
    // Skipping is fine here: the display only loses one block's spectra.
    if (!lock.owns_lock())
        return;
    engine.copyDisplaySpectra(&partMagns, &outMagns);
    // newData is set while the lock is held, so a reader that sees it also finds the copied
    // spectra complete.
    newData.store(true);
}

void XQZEVAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    // The engine receives every buffer channel. Part channels are cleared afterwards, so whatever
    // processBypassed leaves there never reaches the host.
    engine.processBypassed(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);

    for (int c = getTotalNumInputChannels();
         c < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear(c, 0, numSamples);
}

bool XQZEVAudioProcessor::getDisplaySpectra(PerPart<std::vector<float>>* parts,
                                            std::vector<float>* out)
{
    // This lock-free check keeps an idle poll from contending with the audio thread's try_lock.
    if (!newData.load())
        return false;

    std::lock_guard<std::mutex> lock(displayLock);
    for (Part part : kDisplayedParts)
        (*parts)[part] = partMagns[part];
    *out = outMagns;
    // It is cleared inside the lock, and publishing sets it inside the same lock, so a publication
    // is never lost between the copy and the clear.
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
    // sampleRate starts at -1, so this fails until the first preparation with a usable rate.
    if (!(sampleRate > 0.0))
        return false;
    *rate = sampleRate;
    *numBins = displayNumBins;
    return true;
}
