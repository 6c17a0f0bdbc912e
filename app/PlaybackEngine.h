#pragma once

#include "Delay.h"
#include "LoadedAudio.h"
#include "PluginProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

/** The app's audio callback: plays a file (or passes the live input) through the processor,
    with transport, loop and an A/B bypass whose dry path is delayed by the processor's latency.
    Positions are in samples of the loaded audio, at its playback rate. The controls are called
    on the message thread; process() runs on the audio thread, allocates nothing and only ever
    tries the lock the controls take for a moment. */
class PlaybackEngine : public juce::AudioIODeviceCallback
{
public:
    enum class Source
    {
        file,
        input
    };

    explicit PlaybackEngine(XQZEVAudioProcessor& processor);
    ~PlaybackEngine() override;

    /** Prepares the processor and every buffer; not while process() runs (the device manager
        calls it through audioDeviceAboutToStart). */
    void prepare(double sampleRate, int maxBlockSize);
    /** The rate of the last preparation; 0 before. */
    double getSampleRate() const { return sampleRate.load(); }
    /** The processor's latency at that rate, which the dry path and the position make up for. */
    int getLatency() const { return latency.load(); }

    /** Plays audio from position next, keeping the transport's state; null unloads. */
    void setAudio(std::shared_ptr<const LoadedAudio> audio, juce::int64 position);
    std::shared_ptr<const LoadedAudio> getAudio() const { return audio; }

    void play();
    void pause();
    /** Pauses and returns to the start. */
    void stop();
    bool isPlaying() const { return playing.load(); }
    void seek(juce::int64 position);
    void setLooping(bool shouldLoop) { looping.store(shouldLoop); }
    bool isLooping() const { return looping.load(); }

    /** The sample being heard now: the one fed latency samples ago; at a seek or stop, the
        place asked for until its audio arrives. Any thread. */
    juce::int64 getHeardPosition() const { return heard.load(); }

    /** Dry, delayed as the processed signal is, instead of processed; switched with a short
        crossfade. */
    void setBypassed(bool shouldBypass) { bypassed.store(shouldBypass); }
    bool isBypassed() const { return bypassed.load(); }
    /** Samples over which bypass crossfades. */
    int getCrossfadeLength() const { return crossfadeLength; }

    void setSource(Source s) { source.store(s); }
    Source getSource() const { return source.load(); }

    /** Audio thread: one block of numSamples frames; a mono input feeds both sides, a mono
        output gets the left. Works before prepare (silence). */
    void process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                 int numSamples);

    /** Message thread, after the device has started at a new rate. */
    std::function<void(double sampleRate)> onRateChanged;

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                          float* const* outputs, int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    void processPiece(const float* const* inputs, int numInputs, float* const* outputs,
                      int numOutputs, int offset, int numSamples);
    void readAudio(int numSamples);
    /** Under the lock: the heard position follows the audio fed from now on. */
    void restartHeardPosition(juce::int64 position);

    XQZEVAudioProcessor& processor;
    juce::MidiBuffer midi;

    // Shared with the audio thread under the lock.
    juce::SpinLock lock;
    std::shared_ptr<const LoadedAudio> audio; // message thread's handle
    const LoadedAudio* playingAudio = nullptr;
    juce::int64 position = 0; // next sample to feed
    int epoch = 0;            // bumped when the heard position jumps
    bool draining = false;    // the end was fed; playing stops when it has been heard
    juce::int64 endOfAudio = 0;

    std::atomic<bool> playing{false};
    std::atomic<bool> looping{false};
    std::atomic<bool> bypassed{false};
    std::atomic<Source> source{Source::file};
    std::atomic<juce::int64> heard{0};
    std::atomic<double> sampleRate{0.0};
    std::atomic<int> latency{0};

    // Audio thread only, sized in prepare.
    int maxBlockSize = 0;
    int crossfadeLength = 0;
    float bypassMix = 0.0f; // 0 processed, 1 dry
    juce::int64 stream = 0; // samples processed since preparation
    juce::AudioBuffer<float> work;
    juce::AudioBuffer<float> dry;
    std::vector<std::unique_ptr<Delay>> dryDelays;
    // The audio position fed at each of the last samples (-1: silence), and its epoch.
    std::vector<juce::int64> fedPositions;
    std::vector<int> fedEpochs;

    juce::WeakReference<PlaybackEngine> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PlaybackEngine)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlaybackEngine)
};
