#pragma once

#include "RenderSettings.h"
#include "RenderPlan.h"
#include "SoundFile.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class AudioSpool;

/** Renders one audio file through its own XQZEVAudioProcessor. Outputs are written completely
    or not at all (see OutputFile). */
class RenderJob
{
public:
    /** Opens and checks the input and that its outputs can be encoded at its sample rate;
        throws std::runtime_error with a one-line message. */
    RenderJob(const RenderTarget& target, const RenderSettings& settings,
              const juce::MemoryBlock& state, const std::string& spectrumPath,
              const std::string& spectrogramPath);

    /** Opens path and checks what any render needs of an input: audio we read, mono or stereo,
        8 to 384 kHz. Throws std::runtime_error with the constructor's one-line messages. */
    static void probe(const std::string& path);

    /** What every input must be, whoever reads it (the app too): audio, mono or stereo, at a
        rate the engine runs at. Throws std::runtime_error with a one-line message naming path. */
    static void checkInput(const std::string& path, const SoundFileReader& reader);

    const RenderTarget& getTarget() const { return target; }

    /** Fraction of the input rendered so far, 0 to 1; any thread. */
    double getProgress() const { return progress.load(); }
    double getSeconds() const { return (double)declaredFrames / sampleRate; }

    /** Any thread: run() stops at its next read and throws; nothing is left written. */
    void cancel() { cancelled.store(true); }

    /** Closes the input until run(), which opens it again and checks that it still is what
        it was: for runs with more inputs than the process may hold open. Standard input
        stays open, as it cannot be read twice. */
    void releaseInput();

    /** Throws std::runtime_error on failure. Returns the summary line. With two threads or
        more, the channels of a stereo file render in parallel. */
    std::string run(int threads = 1);

    /** Lines to print on stderr after run(): damaged input, non-finite samples. What passed
        full scale is in getHeadroom(), for the caller to word with its own advice. */
    const std::vector<std::string>& getWarnings() const { return warnings; }

    /** What a finished run did about full scale. */
    struct Headroom
    {
        float gain = 1.0f; // applied to the output and its stems alike; below 1 when they had
                           // to fit full scale
        bool lossy = false;
        bool outputClips = false;       // as written, the output passes full scale
        std::vector<Part> clippedStems; // and these stems
        std::string facts; // one line: "output peaks at +3.0 dBFS, 1234 samples clipped; ..."

        bool clips() const { return outputClips || !clippedStems.empty(); }
        /** The gain in dB, for summaries and manifests. */
        double gainDecibels() const;
    };
    const Headroom& getHeadroom() const { return headroom; }

private:
    /** What one file written holds at its loudest. */
    struct Level
    {
        float peak = 0.0f;
        juce::int64 clipped = 0;
        float decoded = 0.0f; // lossy outputs: the peak their decoder gives

        void add(const float* const* channels, int numChannels, int numFrames, float gain);
    };
    struct Peaks
    {
        Level output;
        PerPart<Level> stems;
    };
    class Writers;

    void render(Writers& writers, AudioSpool* spool, Peaks& peaks);
    /** Encodes the spooled render again at the gain that fits every file into full scale;
        returns that gain. */
    float fit(std::unique_ptr<Writers>& writers, AudioSpool& spool, Peaks& peaks);
    void describeClipping(const Peaks& peaks);

    RenderTarget target;
    std::unique_ptr<SoundFileReader> reader; // opened once, read once per pass
    const RenderSettings& settings;
    juce::MemoryBlock state;
    std::string spectrumPath;
    std::string spectrogramPath;
    std::string inputName;  // for messages: "stdin" for "-"
    std::string outputName; // "stdout" for "-"
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 declaredFrames = 0;
    juce::int64 framesRead = 0;
    juce::int64 nonFinite = 0;
    std::string damage; // the decoder's reason, when it failed before the end
    Tags tags;          // the input's, carried to every file written
    int threads = 1;
    std::atomic<double> progress{0.0};
    std::atomic<bool> cancelled{false};
    std::vector<std::string> warnings;
    Headroom headroom;
};
