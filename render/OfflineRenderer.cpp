/*
 * Renders a whole signal through one or two engines chunk by chunk, padding it with silence at
 * both ends and dropping the engine's delay so the output lines up with the input. The constructor
 * prepares the lanes: two mono lanes for stereo with a helper thread, otherwise one. It also
 * points each lane at its own channels of the four slot buffers. run() then moves every chunk
 * through fill(), processLane() for each lane and emit(), sharing the slots and the counters that
 * say how far each step has got, while the Helper lets a second thread take steps at the same
 * time.
 */
#include "OfflineRenderer.h"

#include "SavedState.h"
#include "XQZEVEngine.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

/** One engine and the channels of the signal it renders. */
struct OfflineRenderer::Lane
{
    XQZEVEngine engine;
    // Read from the saved state separately for each lane, so the lanes share no parameter object.
    EngineParameters parameters;
    // Index of the lane's first channel in the slot buffers: 0, or 1 for the right lane of a split
    // stereo signal.
    int firstChannel = 0;
    int numChannels = 1;
    // Per slot, taken once: the buffers' own accessors mark them as written, which two lanes
    // must not do at once.
    float* audio[kNumSlots][2] = {};
    // Per slot and part, the lane's write pointers into the slot's part buffers; left null when
    // stems are off.
    PerPart<float*[2]> parts[kNumSlots] = {};
};

/** A second thread for the whole render: runWithHelper() runs a piece of work on it and on the
    calling thread at once. */
class OfflineRenderer::Helper
{
public:
    Helper() : thread([this] { loop(); }) {}

    // stopping is set under the lock, so loop() sees it whether it is waiting or just about to
    // wait; loop() can only return between pieces of work, so the join waits for any piece in
    // progress.
    ~Helper()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    /** Returns when both have returned; throws what the helper's run threw. */
    void runWithHelper(const std::function<void()>& work)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The helper keeps only the address of work, which stays valid because this call does
            // not return until helperBusy is cleared.
            pending = &work;
            helperBusy = true;
        }
        wake.notify_one();
        std::exception_ptr mine;
        try
        {
            // The caller runs the same work at the same time; the work must divide the job itself,
            // as runRound() and run() do through shared counters, or it would be done twice.
            work();
        }
        catch (...)
        {
            mine = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for the helper even when the caller's run threw, so work and everything it refers
        // to outlive the helper's use of them.
        done.wait(lock, [this] { return !helperBusy; });
        // When both threw, the caller's error is the one rethrown.
        if (mine)
            std::rethrow_exception(mine);
        if (failure)
            std::rethrow_exception(std::exchange(failure, nullptr));
    }

private:
    void loop()
    {
        for (;;)
        {
            const std::function<void()>* work = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate guards against spurious wake-ups; stopping is checked first, so a
                // stop ends the loop.
                wake.wait(lock, [this] { return stopping || pending != nullptr; });
                if (stopping)
                    return;
                // Clearing pending makes the helper run each handed piece of work once.
                work = std::exchange(pending, nullptr);
            }
            std::exception_ptr caught;
            try
            {
                (*work)();
            }
            catch (...)
            {
                caught = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Overwritten every round, so failure holds only the latest run's error, read by
                // runWithHelper() once helperBusy drops.
                failure = caught;
                helperBusy = false;
            }
            done.notify_one();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void()>* pending = nullptr;
    bool helperBusy = false;
    bool stopping = false;
    std::exception_ptr failure;
    std::thread thread; // last, so that it starts after everything it uses exists
};

OfflineRenderer::OfflineRenderer(const Settings& wanted) : settings(wanted)
{
    if (settings.threads >= 2)
        helper = std::make_unique<Helper>();

    // Each channel of the engine has objects of its own, so two mono engines give what one
    // stereo engine gives.
    const bool split = settings.threads >= 2 && settings.numChannels == 2;
    const int numLanes = split ? 2 : 1;
    // Made and prepared side by side: most of a short render's time goes into this.
    lanes.resize((size_t)numLanes);
    runRound(numLanes, [&](int l) {
        auto lane = std::make_unique<Lane>();
        lane->firstChannel = l;
        lane->numChannels = split ? 1 : settings.numChannels;
        lane->parameters = SavedState::readParameters(settings.state.getData(),
                                                      settings.state.getSize());
        XQZEVEngine::Spec spec;
        spec.sampleRate = settings.sampleRate;
        spec.maximumBlockSize = settings.blockSize;
        spec.numChannels = lane->numChannels;
        // No block has a deadline here: whole frames, and the shorter latency.
        spec.frameSpreading = false;
        spec.separation = settings.separation;
        lane->engine.prepare(spec, lane->parameters);
        lanes[(size_t)l] = std::move(lane);
    });
    // Taken from the first lane; when there are two, both are prepared with the same spec, each
    // with one channel.
    latency = lanes[0]->engine.getLatency();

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
                // Both lanes point into the same slot buffer, each at its own channel, so a split
                // render leaves stereo audio in the slot without copying.
                lane->audio[s][ch] = slot.audio.getWritePointer(lane->firstChannel + ch);
                for (const Part part : kParts)
                    if (settings.stems)
                        lane->parts[s][part][ch] =
                            slot.parts[part].getWritePointer(lane->firstChannel + ch);
            }
    }
}

OfflineRenderer::~OfflineRenderer() = default;

void OfflineRenderer::fill(Slot& slot, const Source& source)
{
    // Fills the slot with the leading silence, then source frames, then the trailing silence once
    // the source ends; only the last chunks can come back short, and a slot left with 0 frames
    // marks the end.
    const int numChannels = settings.numChannels;
    const int chunkFrames = slot.audio.getNumSamples();
    slot.filled = 0;
    while (slot.filled < chunkFrames)
    {
        if (silenceBefore > 0 || endOfInput)
        {
            // The leading silence is used up before the source is read; after the end, the same
            // branch hands out the trailing silence.
            juce::int64& silence = endOfInput ? silenceAfter : silenceBefore;
            const int n = (int)std::min<juce::int64>(silence, chunkFrames - slot.filled);
            // Reached only after the end, with the trailing silence used up: the slot stays short.
            if (n == 0)
                break;
            slot.audio.clear(slot.filled, n);
            silence -= n;
            slot.filled += n;
            continue;
        }
        // With one channel both entries point at channel 0, so the array always holds two valid
        // pointers.
        float* channels[2] = {slot.audio.getWritePointer(0) + slot.filled,
                              slot.audio.getWritePointer(numChannels - 1) + slot.filled};
        const int n = source(channels, chunkFrames - slot.filled);
        if (n <= 0)
        {
            // The next pass takes the silence branch and pads with silenceAfter.
            endOfInput = true;
            continue;
        }
        framesRead += n;
        slot.filled += n;
    }
}

void OfflineRenderer::processLane(Lane& lane, int slot, const SpectrumFeed& display)
{
    PerPart<std::vector<float>> spectra;
    std::vector<float> out;
    const int block = settings.blockSize;
    const int numFrames = slots[slot].filled;
    float* const* audio = lane.audio[slot];
    auto& parts = lane.parts[slot];
    const auto displayInterval = (juce::int64)juce::roundToInt(settings.sampleRate / 30.0);
    // Processes the slot in place block by block, so the engine sees the block sizes a live loop
    // would; only a chunk's last block can be short.
    for (int start = 0; start < numFrames; start += block)
    {
        const int n = std::min(block, numFrames - start);
        float* channels[2] = {audio[0] + start, audio[lane.numChannels - 1] + start};
        lane.engine.process(channels, lane.numChannels, n, lane.parameters);

        // Each part of the block lands in the slot's part buffer at the same offset as the output.
        if (settings.stems)
            for (int ch = 0; ch < lane.numChannels; ++ch)
                for (const Part part : kParts)
                    std::copy_n(lane.engine.getPart(ch, part).data(), n, parts[part][ch] + start);

        // Only the first-channel lane feeds the display, so displayed and nextDisplay are touched
        // by one lane, a chunk at a time. At 44100 Hz the interval is 1470 frames: a spectrum goes
        // out each time the running count passes the next multiple.
        if (display && lane.firstChannel == 0)
        {
            displayed += n;
            if (displayed >= nextDisplay)
            {
                nextDisplay += displayInterval;
                lane.engine.copyDisplaySpectra(&spectra, &out);
                display(spectra, out);
            }
        }
    }
}

void OfflineRenderer::runRound(int numTasks, const std::function<void(int)>& task)
{
    // Indices are claimed through this counter, so each task runs once, whichever thread takes it.
    std::atomic<int> next{0};
    const std::function<void()> work = [&] {
        for (int k; (k = next.fetch_add(1)) < numTasks;)
            task(k);
    };
    if (helper != nullptr)
        helper->runWithHelper(work);
    else
        work();
}

void OfflineRenderer::emit(Slot& slot, const Sink& sink)
{
    const int numChannels = settings.numChannels;
    // The dropped frames may span several chunks. With latency 1024, toDrop is 2048: the leading
    // silence plus the engine's delay, leaving the first input frame first.
    const int skip = (int)std::min<juce::int64>(toDrop, slot.filled);
    toDrop -= skip;
    // A chunk made only of dropped frames sends nothing to the sink.
    if (skip == slot.filled)
        return;
    // With one channel both pointers are channel 0, as in fill().
    const auto from = [&](const juce::AudioBuffer<float>& audio, const float* (&channels)[2]) {
        channels[0] = audio.getReadPointer(0) + skip;
        channels[1] = audio.getReadPointer(numChannels - 1) + skip;
        return channels;
    };
    const float* channels[2];
    sink.output(from(slot.audio, channels), slot.filled - skip);
    if (settings.stems)
        for (const Part part : kParts)
            sink.part(part, from(slot.parts[part], channels), slot.filled - skip);
}

void OfflineRenderer::run(const Source& source, const Sink& sink, const SpectrumFeed& display)
{
    // The engine starts on latency frames of silence and is flushed with as many more. At latency
    // 1024, 10000 input frames become 12048 processed frames; emit() drops 2048 of them and 10000
    // remain, as long as the input.
    silenceBefore = latency;
    silenceAfter = latency;
    toDrop = silenceBefore + latency;
    endOfInput = false;
    framesRead = 0;
    displayed = 0;
    nextDisplay = juce::roundToInt(settings.sampleRate / 30.0);
    // Only the first lane produces display spectra; processLane() reads them from it alone.
    lanes[0]->engine.setDisplayActive((bool)display);
    lanes[0]->engine.restartDisplay();

    // Chunks are read, processed lane by lane and written out, each step in order. With a
    // helper both threads take whatever step is ready, so file work and processing share the
    // two cores without either thread waiting at the end of a chunk.
    const int numLanes = (int)lanes.size();
    std::mutex mutex;
    std::condition_variable changed;
    int numRead = 0;    // chunks read, each into slot (chunk % kNumSlots)
    int numChunks = -1; // known once a read finds nothing left
    bool reading = false;
    int processed[2] = {};
    bool processing[2] = {};
    int numEmitted = 0;
    bool emitting = false;
    std::exception_ptr failure;

    const std::function<void()> work = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            if (failure || numEmitted == numChunks)
                return;
            int slowest = processed[0];
            int lane = 0;
            for (int l = 1; l < numLanes; ++l)
                if (processed[l] < slowest)
                    slowest = processed[l], lane = l;
            // A read needs a free slot: at most kNumSlots chunks are read but not yet written out,
            // so fill() never overwrites a slot still in use.
            const bool canRead = !reading && numChunks < 0 && numRead - numEmitted < kNumSlots;
            // Keep the lanes fed first; then process; then write out; then read further ahead.
            enum { none, read, process, write } step = none;
            int target = 0;
            // Reading takes priority while the slowest lane has fewer than two chunks waiting.
            if (canRead && numRead < slowest + 2)
                step = read;
            else
            {
                // The search starts at the slowest lane, so a lagging lane is served first; each
                // lane processes one chunk at a time, in order.
                for (int l = 0; l < numLanes && step == none; ++l)
                {
                    const int candidate = (lane + l) % numLanes;
                    if (!processing[candidate] && processed[candidate] < numRead)
                        step = process, target = candidate;
                }
                // A chunk is written out only once every lane has processed it.
                if (step == none && !emitting && numEmitted < slowest)
                    step = write;
                else if (step == none && canRead)
                    step = read;
            }
            if (step == none)
            {
                // Every finished step notifies changed, and that may make a step ready here.
                changed.wait(lock);
                continue;
            }

            const int chunk = step == read ? numRead
                              : step == write ? numEmitted
                                              : processed[target];
            (step == read ? reading : step == write ? emitting : processing[target]) = true;
            lock.unlock();
            try
            {
                Slot& slot = slots[chunk % kNumSlots];
                if (step == read)
                    fill(slot, source);
                else if (step == write)
                    emit(slot, sink);
                else
                    processLane(*lanes[(size_t)target], chunk % kNumSlots, display);
                lock.lock();
            }
            catch (...)
            {
                lock.lock();
                // The first error is kept; the other thread stops the next time it looks at the
                // state.
                if (!failure)
                    failure = std::current_exception();
            }
            if (step == read)
            {
                reading = false;
                // A read that found nothing marks the end: the chunks are 0 .. numRead - 1, and
                // the loop ends once all are written out.
                if (slots[chunk % kNumSlots].filled > 0)
                    ++numRead;
                else
                    numChunks = numRead;
            }
            else if (step == write)
            {
                emitting = false;
                ++numEmitted;
            }
            else
            {
                processing[target] = false;
                ++processed[target];
            }
            // Wakes the other thread: its step may now be ready, or it must see the end or a
            // failure.
            changed.notify_all();
        }
    };
    if (helper != nullptr)
        helper->runWithHelper(work);
    else
        work();
    // Rethrown only after both threads have left the loop.
    if (failure)
        std::rethrow_exception(failure);
}
