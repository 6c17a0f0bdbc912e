/*
 * Feeds the processor from a loaded file or the live input on the audio thread and mixes its
 * output with a dry copy delayed by the processor's latency. Controls change the transport under a
 * spin lock, while the audio thread only tries it and skips a file read or heard update when it is
 * busy. The file position and epoch of each fed sample go into rings of latency plus one block;
 * the entry latency samples back gives the heard position, and a bumped epoch voids entries from
 * before a seek or stop.
 */
#include "PlaybackEngine.h"

namespace
{
constexpr double kCrossfadeSeconds = 0.01;
}

PlaybackEngine::PlaybackEngine(XQZEVAudioProcessor& p) : processor(p)
{
    // Made here, on the message thread: prepare() copies it from the device's thread.
    self = this;
}

PlaybackEngine::~PlaybackEngine() = default;

void PlaybackEngine::prepare(double rate, int blockSize)
{
    // A zero or negative block size becomes 1, so the buffers and the piece loop in process() are
    // never empty.
    blockSize = std::max(1, blockSize);
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    const int samplesLate = processor.getLatency();

    maxBlockSize = blockSize;
    // At 48000 Hz the 10 ms crossfade is 480 samples; at least 1 keeps the step 1/crossfadeLength
    // finite.
    crossfadeLength = std::max(1, juce::roundToInt(rate * kCrossfadeSeconds));
    bypassMix = bypassed.load() ? 1.0f : 0.0f;
    stream = 0;
    work.setSize(2, blockSize);
    dry.setSize(2, blockSize);
    dryDelays.clear();
    for (int ch = 0; ch < 2; ++ch)
        dryDelays.push_back(std::make_unique<Delay>((float)samplesLate));
    // Latency plus one block covers every index the heard lookup reaches: latency 256 with blocks
    // of 512 gives 768 slots, all starting as silence.
    fedPositions.assign((size_t)(samplesLate + blockSize), -1);
    fedEpochs.assign(fedPositions.size(), 0);

    // Compared before storing, so onRateChanged is posted only when the rate differs from the last
    // preparation, the first one included.
    const bool changed = rate != sampleRate.load();
    latency.store(samplesLate);
    sampleRate.store(rate);
    if (changed)
        juce::MessageManager::callAsync(
            [weak = self, rate]
            {
                if (auto* engine = weak.get(); engine != nullptr && engine->onRateChanged)
                    engine->onRateChanged(rate);
            });
}

void PlaybackEngine::setAudio(std::shared_ptr<const LoadedAudio> newAudio, juce::int64 start)
{
    auto previous = audio; // freed here, on the message thread, after the swap
    const juce::SpinLock::ScopedLockType scoped(lock);
    audio = std::move(newAudio);
    playingAudio = audio.get();
    const juce::int64 length = audio != nullptr ? audio->getLength() : 0;
    position = juce::jlimit<juce::int64>(0, std::max<juce::int64>(0, length - 1), start);
    draining = false;
    if (audio == nullptr)
        playing.store(false);
    restartHeardPosition(position);
}

void PlaybackEngine::play()
{
    const juce::SpinLock::ScopedLockType scoped(lock);
    if (playingAudio == nullptr || playing.load())
        return;
    draining = false;
    playing.store(true);
}

void PlaybackEngine::pause()
{
    const juce::SpinLock::ScopedLockType scoped(lock);
    playing.store(false);
    // Pausing while the end drains counts as reaching it: the transport goes back to the start.
    if (draining)
    {
        draining = false;
        position = 0;
        restartHeardPosition(0);
    }
}

void PlaybackEngine::stop()
{
    const juce::SpinLock::ScopedLockType scoped(lock);
    playing.store(false);
    draining = false;
    position = 0;
    restartHeardPosition(0);
}

void PlaybackEngine::seek(juce::int64 target)
{
    const juce::SpinLock::ScopedLockType scoped(lock);
    if (playingAudio == nullptr)
        return;
    position = juce::jlimit<juce::int64>(0, playingAudio->getLength() - 1, target);
    draining = false;
    restartHeardPosition(position);
}

void PlaybackEngine::restartHeardPosition(juce::int64 target)
{
    // The new epoch voids ring entries fed before this call, so heard stays at target until fresh
    // audio reaches the output.
    ++epoch;
    heard.store(target);
}

void PlaybackEngine::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                                      float* const* outputs, int numOutputs,
                                                      int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    process(inputs, numInputs, outputs, numOutputs, numSamples);
}

void PlaybackEngine::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    prepare(device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void PlaybackEngine::process(const float* const* inputs, int numInputs, float* const* outputs,
                             int numOutputs, int numSamples)
{
    const juce::ScopedNoDenormals noDenormals;
    if (maxBlockSize == 0)
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear(outputs[ch], numSamples);
        return;
    }
    // Devices may pass more than they announced: in pieces of the prepared size.
    for (int offset = 0; offset < numSamples; offset += maxBlockSize)
        processPiece(inputs, numInputs, outputs, numOutputs, offset,
                     std::min(maxBlockSize, numSamples - offset));
}

void PlaybackEngine::processPiece(const float* const* inputs, int numInputs, float* const* outputs,
                                  int numOutputs, int offset, int numSamples)
{
    const auto ringSize = (juce::int64)fedPositions.size();
    work.clear(0, numSamples);
    if (source.load() == Source::input)
    {
        // Live samples are marked silent in the ring, so they never move the heard position.
        for (int ch = 0; ch < 2 && numInputs > 0; ++ch)
            if (const float* in = inputs[std::min(ch, numInputs - 1)])
                work.copyFrom(ch, 0, in + offset, numSamples);
        for (int i = 0; i < numSamples; ++i)
            fedPositions[(size_t)((stream + i) % ringSize)] = -1;
    }
    else
        readAudio(numSamples);

    // The dry copy is taken before processBlock overwrites work with the processed signal.
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* in = work.getReadPointer(ch);
        float* delayed = dry.getWritePointer(ch);
        for (int i = 0; i < numSamples; ++i)
            delayed[i] = dryDelays[(size_t)ch]->processSample(in[i]);
    }

    float* channels[2] = {work.getWritePointer(0), work.getWritePointer(1)};
    juce::AudioBuffer<float> block(channels, 2, numSamples);
    processor.processBlock(block, midi);

    // Processed and dry side by side: switching crossfades between two aligned signals.
    const float target = bypassed.load() ? 1.0f : 0.0f;
    const float step = 1.0f / (float)crossfadeLength;
    float mix = bypassMix;
    // Each channel ramps from the block's starting bypassMix, so both move alike; the value
    // reached carries into the next block.
    for (int ch = 0; ch < 2; ++ch)
    {
        float* wet = work.getWritePointer(ch);
        const float* delayed = dry.getReadPointer(ch);
        mix = bypassMix;
        for (int i = 0; i < numSamples; ++i)
        {
            mix = mix < target ? std::min(target, mix + step) : std::max(target, mix - step);
            // At either end the dry signal is copied or the wet one left untouched, with no
            // blending arithmetic.
            if (mix == 1.0f)
                wet[i] = delayed[i];
            else if (mix != 0.0f)
                wet[i] = wet[i] + mix * (delayed[i] - wet[i]);
        }
    }
    bypassMix = mix;

    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
        {
            if (ch < 2)
                juce::FloatVectorOperations::copy(outputs[ch] + offset, work.getReadPointer(ch),
                                                  numSamples);
            else
                juce::FloatVectorOperations::clear(outputs[ch] + offset, numSamples);
        }

    stream += numSamples;
    // The stream index of the sample reaching the output now: with latency 256, after 1024 samples
    // it is 767.
    const juce::int64 heardIndex = stream - 1 - latency.load();
    if (heardIndex < 0)
        return;
    // While the controls hold the lock, the heard update and end check wait for a later block.
    const juce::SpinLock::ScopedTryLockType scoped(lock);
    if (!scoped.isLocked())
        return;
    // The newest sample of this epoch that reached the output in this block, if any.
    for (juce::int64 index = heardIndex; index > heardIndex - numSamples && index >= 0; --index)
    {
        const auto slot = (size_t)(index % ringSize);
        if (fedEpochs[slot] == epoch && fedPositions[slot] >= 0)
        {
            heard.store(fedPositions[slot] + 1);
            break;
        }
    }
    // endOfAudio is the stream index of the last file sample fed, so the stop comes once the
    // latency has passed and that sample is heard.
    if (draining && heardIndex >= endOfAudio)
    {
        // The last sample has been heard: back to the start, as a player does.
        draining = false;
        playing.store(false);
        position = 0;
        restartHeardPosition(0);
    }
}

void PlaybackEngine::readAudio(int numSamples)
{
    const auto ringSize = (juce::int64)fedPositions.size();
    int filled = 0;
    const juce::SpinLock::ScopedTryLockType scoped(lock);
    if (scoped.isLocked() && playing.load() && !draining && playingAudio != nullptr)
    {
        const auto& samples = playingAudio->samples;
        const juce::int64 length = samples.getNumSamples();
        while (filled < numSamples)
        {
            // Each pass copies up to the end of the file; looping wraps position to 0 and carries
            // on in the same block.
            const int n = (int)std::min<juce::int64>(numSamples - filled, length - position);
            for (int ch = 0; ch < 2; ++ch)
                work.copyFrom(ch, filled, samples, std::min(ch, samples.getNumChannels() - 1),
                              (int)position, n);
            for (int i = 0; i < n; ++i)
            {
                const auto slot = (size_t)((stream + filled + i) % ringSize);
                fedPositions[slot] = position + i;
                fedEpochs[slot] = epoch;
            }
            filled += n;
            position += n;
            if (position < length)
                continue;
            if (looping.load())
                position = 0;
            else
            {
                draining = true;
                endOfAudio = stream + filled - 1;
                position = length;
                break;
            }
        }
    }
    // Whatever was not filled (paused, draining, lock busy or no audio) stays the silence cleared
    // in work and is marked silent in the ring.
    for (int i = filled; i < numSamples; ++i)
        fedPositions[(size_t)((stream + i) % ringSize)] = -1;
}
