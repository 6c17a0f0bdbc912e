#pragma once

#include "Part.h"
#include "XQZEVEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** Runs the XQZEVEngine over a whole signal, as the renderer writes it: the engine first runs on
    silence, as a host's plug-in would before playback, so the signal is processed from its
    first sample; the latency is removed, so the output is aligned with the input and as long.
    The channels of a stereo signal may run on two threads, with the same result to the bit. */
class OfflineRenderer
{
public:
    struct Settings
    {
        double sampleRate = 44100.0;
        int numChannels = 1;
        int blockSize = 512;
        juce::MemoryBlock state; // the plug-in's saved state; empty: defaults
        bool stems = false;      // also deliver the three parts
        int threads = 1;         // 2 or more: the channels of a stereo signal run in parallel
        XQZEVEngine::Separation separation = XQZEVEngine::Separation::realTime;
    };

    /** Fills up to numFrames frames, one array per channel; returns how many, 0 at the end. */
    using Source = std::function<int(float* const* channels, int numFrames)>;
    /** Receives aligned audio in order: the output, and with stems each part after it. */
    struct Sink
    {
        std::function<void(const float* const* channels, int numFrames)> output;
        std::function<void(Part part, const float* const* channels, int numFrames)> part;
    };
    /** The display's spectra of the first channel (the parts it shows, and the output), at
        the editor's 30 updates per second of audio. */
    using SpectrumFeed = std::function<void(const PerPart<std::vector<float>>& parts,
                                            const std::vector<float>& out)>;

    explicit OfflineRenderer(const Settings& settings);
    ~OfflineRenderer();

    int getLatency() const { return latency; }

    /** Renders everything the source holds. Throws what the source or the sink throw. With two
        threads the file work overlaps the processing: the source and the sink may be called
        at the same time, each from either thread, but each in order and one call at a time. */
    void run(const Source& source, const Sink& sink, const SpectrumFeed& display = {});

    /** Frames taken from the source so far; any thread. */
    juce::int64 getFramesRead() const { return framesRead.load(); }

private:
    struct Lane;
    class Helper;
    /** A chunk of whole blocks, filled from the source, processed, then emptied into the sink. */
    struct Slot
    {
        juce::AudioBuffer<float> audio;
        PerPart<juce::AudioBuffer<float>> parts;
        int filled = 0;
    };

    void fill(Slot& slot, const Source& source);
    void processLane(Lane& lane, int slot, const SpectrumFeed& display);
    void emit(Slot& slot, const Sink& sink);
    /** Runs task(0) .. task(numTasks - 1), on the helper too when there is one. */
    void runRound(int numTasks, const std::function<void(int)>& task);

    // Chunks in flight: being read, ahead of the lanes, being processed, being written out.
    static constexpr int kNumSlots = 4;
    Settings settings;
    int latency = 0;
    std::unique_ptr<Helper> helper;
    std::vector<std::unique_ptr<Lane>> lanes;
    Slot slots[kNumSlots];
    std::atomic<juce::int64> framesRead{0};
    juce::int64 silenceBefore = 0;
    juce::int64 silenceAfter = 0;
    juce::int64 toDrop = 0;
    bool endOfInput = false;
    juce::int64 displayed = 0;
    juce::int64 nextDisplay = 0;
};
