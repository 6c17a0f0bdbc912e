#include "OfflineRenderer.h"

#include "PluginProcessor.h"
#include "ZEVProcessor.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

/** One processor and the channels of the signal it renders. */
struct OfflineRenderer::Lane
{
    XQZEVAudioProcessor processor;
    int firstChannel = 0;
    int numChannels = 1;
    // Per slot, taken once: the buffers' own accessors mark them as written, which two lanes
    // must not do at once.
    float* audio[kNumSlots][2] = {};
    float* parts[kNumSlots][3][2] = {};
    std::vector<float> part;
    juce::MidiBuffer midi;
};

/** A second thread that works through each round of tasks with the caller: the two take the
    tasks in order, each task once, and the round ends when every task is done. One thread for
    the whole render, not one per round. */
class OfflineRenderer::Helper
{
public:
    Helper() : thread([this] { loop(); }) {}

    ~Helper()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    /** Throws the first exception a task threw, once every task has ended. */
    void runRound(int numTasks, const std::function<void(int)>& task)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            roundTask = &task;
            roundSize = numTasks;
            nextTask = 0;
            helperBusy = true;
            ++round;
        }
        wake.notify_one();
        work();
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return !helperBusy; });
        roundTask = nullptr;
        if (failure)
            std::rethrow_exception(std::exchange(failure, nullptr));
    }

private:
    void work()
    {
        for (int k; (k = nextTask.fetch_add(1)) < roundSize;)
        {
            try
            {
                (*roundTask)(k);
            }
            catch (...)
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }

    void loop()
    {
        int seen = 0;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || round != seen; });
                if (stopping)
                    return;
                seen = round;
            }
            work();
            {
                std::lock_guard<std::mutex> lock(mutex);
                helperBusy = false;
            }
            done.notify_one();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void(int)>* roundTask = nullptr;
    int roundSize = 0;
    std::atomic<int> nextTask{0};
    int round = 0;
    bool helperBusy = false;
    bool stopping = false;
    std::exception_ptr failure;
    std::thread thread; // last, so that it starts after everything it uses exists
};

OfflineRenderer::OfflineRenderer(const Settings& wanted) : settings(wanted)
{
    if (settings.threads >= 2)
        helper = std::make_unique<Helper>();

    // Each channel of the processor has objects of its own, so two mono processors give what
    // one stereo processor gives.
    const bool split = settings.threads >= 2 && settings.numChannels == 2;
    const int numLanes = split ? 2 : 1;
    // Made and prepared side by side: most of a short render's time goes into this.
    lanes.resize((size_t)numLanes);
    runRound(numLanes, [&](int l) {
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
        lanes[(size_t)l] = std::move(lane);
    });
    latency = lanes[0]->processor.getLatency();

    // Whole blocks, so that the processor sees the blocks a one-block-at-a-time loop would.
    const int chunkFrames = settings.blockSize * std::max(1, 32768 / settings.blockSize);
    for (int s = 0; s < kNumSlots; ++s)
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

void OfflineRenderer::runRound(int numTasks, const std::function<void(int)>& task)
{
    if (helper != nullptr)
        helper->runRound(numTasks, task);
    else
        for (int k = 0; k < numTasks; ++k)
            task(k);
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

    // Each round processes one chunk, writes out the one before and reads the one after:
    // with a helper thread the file work runs beside the processing instead of after it.
    // The lanes come first, so that the longest tasks start first.
    const int numLanes = (int)lanes.size();
    int current = 0;
    int previous = -1;
    fill(slots[current], source);
    while (slots[current].filled > 0)
    {
        const int next = (current + 1) % kNumSlots;
        runRound(numLanes + 2, [&](int k) {
            if (k < numLanes)
                processLane(*lanes[(size_t)k], current, display);
            else if (k == numLanes)
            {
                if (previous >= 0)
                    emit(slots[previous], sink);
            }
            else
                fill(slots[next], source);
        });
        previous = current;
        current = next;
    }
    if (previous >= 0)
        emit(slots[previous], sink);
}
