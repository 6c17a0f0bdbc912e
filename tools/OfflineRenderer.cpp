#include "OfflineRenderer.h"

#include "PluginProcessor.h"
#include "ZEVProcessor.h"

#include <future>
#include <stdexcept>

/** One processor and the channels of the signal it renders. */
struct OfflineRenderer::Lane
{
    XQZEVAudioProcessor processor;
    int firstChannel = 0;
    int numChannels = 1;
    // Per slot, taken once: the buffers' own accessors mark them as written, which two lanes
    // must not do at once.
    float* audio[2][2] = {};
    float* parts[2][3][2] = {};
    std::vector<float> part;
    juce::MidiBuffer midi;
};

OfflineRenderer::OfflineRenderer(const Settings& wanted) : settings(wanted)
{
    // Each channel of the processor has objects of its own, so two mono processors give what
    // one stereo processor gives.
    const bool split = settings.threads >= 2 && settings.numChannels == 2;
    const int numLanes = split ? 2 : 1;
    for (int l = 0; l < numLanes; ++l)
    {
        auto lane = std::make_unique<Lane>();
        lane->firstChannel = l;
        lane->numChannels = split ? 1 : settings.numChannels;
        const auto layout = lane->numChannels == 1 ? juce::AudioChannelSet::mono()
                                                   : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add(layout);
        buses.outputBuses.add(layout);
        auto& p = lane->processor;
        if (!p.setBusesLayout(buses))
            throw std::runtime_error("channel layout refused");
        if (settings.state.getSize() > 0)
            p.setStateInformation(settings.state.getData(), (int)settings.state.getSize());
        p.setNonRealtime(true);
        p.prepareToPlay(settings.sampleRate, settings.blockSize);
        lanes.push_back(std::move(lane));
    }
    latency = lanes[0]->processor.getLatency();

    // Whole blocks, so that the processor sees the blocks a one-block-at-a-time loop would.
    const int chunkFrames = settings.blockSize * std::max(1, 32768 / settings.blockSize);
    for (int s = 0; s < 2; ++s)
    {
        auto& slot = slots[s];
        slot.audio.setSize(settings.numChannels, chunkFrames);
        if (settings.stems)
            for (auto& p : slot.parts)
                p.setSize(settings.numChannels, chunkFrames);
        for (auto& lane : lanes)
            for (int ch = 0; ch < lane->numChannels; ++ch)
            {
                lane->audio[s][ch] = slot.audio.getWritePointer(lane->firstChannel + ch);
                for (int p = 0; p < 3 && settings.stems; ++p)
                    lane->parts[s][p][ch] =
                        slot.parts[p].getWritePointer(lane->firstChannel + ch);
            }
    }
}

OfflineRenderer::~OfflineRenderer() = default;

void OfflineRenderer::fill(Slot& slot, const Source& source)
{
    const int numChannels = settings.numChannels;
    const int chunkFrames = slot.audio.getNumSamples();
    slot.filled = 0;
    while (slot.filled < chunkFrames)
    {
        if (silenceBefore > 0 || endOfInput)
        {
            juce::int64& silence = endOfInput ? silenceAfter : silenceBefore;
            const int n = (int)std::min<juce::int64>(silence, chunkFrames - slot.filled);
            if (n == 0)
                break;
            slot.audio.clear(slot.filled, n);
            silence -= n;
            slot.filled += n;
            continue;
        }
        float* channels[2] = {slot.audio.getWritePointer(0) + slot.filled,
                              slot.audio.getWritePointer(numChannels - 1) + slot.filled};
        const int n = source(channels, chunkFrames - slot.filled);
        if (n <= 0)
        {
            endOfInput = true;
            continue;
        }
        framesRead += n;
        slot.filled += n;
    }
}

void OfflineRenderer::processLane(Lane& lane, int slot, const DisplayFeed& display)
{
    std::vector<float> noise, sines, out;
    const int block = settings.blockSize;
    const int numFrames = slots[slot].filled;
    float* const* audio = lane.audio[slot];
    float* const(*parts)[2] = lane.parts[slot];
    const auto displayInterval = (juce::int64)juce::roundToInt(settings.sampleRate / 30.0);
    for (int start = 0; start < numFrames; start += block)
    {
        const int n = std::min(block, numFrames - start);
        float* channels[2] = {audio[0] + start, audio[lane.numChannels - 1] + start};
        juce::AudioBuffer<float> view(channels, lane.numChannels, n);
        lane.processor.processBlock(view, lane.midi);

        if (settings.stems)
            for (int ch = 0; ch < lane.numChannels; ++ch)
            {
                const ZEVProcessor* separation = lane.processor.getSeparationProcessor(ch);
                separation->getSinesBuffer(&lane.part);
                std::copy_n(lane.part.data(), n, parts[0][ch] + start);
                separation->getTransientsBuffer(&lane.part);
                std::copy_n(lane.part.data(), n, parts[1][ch] + start);
                separation->getNoiseBuffer(&lane.part);
                std::copy_n(lane.part.data(), n, parts[2][ch] + start);
            }

        if (display && lane.firstChannel == 0)
        {
            displayed += n;
            if (displayed >= nextDisplay)
            {
                nextDisplay += displayInterval;
                if (lane.processor.getBuffers(&noise, &sines, &out))
                    display(noise, sines, out);
            }
        }
    }
}

void OfflineRenderer::process(int slot, const DisplayFeed& display)
{
    if (lanes.size() > 1)
    {
        auto second = std::async(std::launch::async, [&] { processLane(*lanes[1], slot, {}); });
        processLane(*lanes[0], slot, display);
        second.get();
    }
    else
        processLane(*lanes[0], slot, display);
}

void OfflineRenderer::emit(Slot& slot, const Sink& sink)
{
    const int numChannels = settings.numChannels;
    const int skip = (int)std::min<juce::int64>(toDrop, slot.filled);
    toDrop -= skip;
    if (skip == slot.filled)
        return;
    for (int part = 0; part < (settings.stems ? 4 : 1); ++part)
    {
        const auto& audio = part == 0 ? slot.audio : slot.parts[part - 1];
        const float* channels[2] = {audio.getReadPointer(0) + skip,
                                    audio.getReadPointer(numChannels - 1) + skip};
        sink(part, channels, slot.filled - skip);
    }
}

void OfflineRenderer::run(const Source& source, const Sink& sink, const DisplayFeed& display)
{
    silenceBefore = latency;
    silenceAfter = latency;
    toDrop = silenceBefore + latency;
    endOfInput = false;
    framesRead = 0;
    displayed = 0;
    nextDisplay = juce::roundToInt(settings.sampleRate / 30.0);
    lanes[0]->processor.setDisplayActive((bool)display);

    // On two threads the next chunk is read while the last one is written: their file work
    // overlaps instead of adding up.
    int current = 0;
    fill(slots[current], source);
    while (slots[current].filled > 0)
    {
        process(current, display);
        Slot& next = slots[1 - current];
        if (lanes.size() > 1)
        {
            auto reading = std::async(std::launch::async, [&] { fill(next, source); });
            emit(slots[current], sink);
            reading.get();
        }
        else
        {
            emit(slots[current], sink);
            fill(next, source);
        }
        current = 1 - current;
    }
}
