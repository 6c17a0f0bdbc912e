#pragma once

#include "Parameters.h"
#include "XQZEVEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The plug-in as hosts see it: the parameter tree, the saved state and the display's hand-off
    around an XQZEVEngine, which separates each channel into sines, transients and noise above
    "Wet Freq", levels them and returns the sum getLatency() samples late, exactly. */
class XQZEVAudioProcessor : public juce::AudioProcessor
{
public:
    /** The parts' own stereo (or mono) outputs, "Sines", "Transients" and "Noise", after the
        main output: each carries its part as the renderer's stems do, sample-aligned with the
        main output. */
    enum class PartBuses
    {
        none,     // the main bus alone: what LV2 hosts and the app have always seen
        optional, // declared, off until a host turns them on: VST3
        always    // on from the start: the multi-output LV2 plug-in, whose ports are fixed
    };

    explicit XQZEVAudioProcessor(PartBuses partBuses = PartBuses::none);
    ~XQZEVAudioProcessor() override;

    const juce::String getName() const override { return "XQ_ZEV"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    /** Program 0, "Default": every parameter back to its default, told to the host as changes
        of its values. Called when the host selects the program (message thread), never from
        the audio path; other indices change nothing. */
    void setCurrentProgram(int index) override;
    /** Hosts list the one program; an empty name fails VST3 validation. */
    const juce::String getProgramName(int) override { return kDefaultProgramName; }
    void changeProgramName(int, const juce::String&) override {}

    /** The processor alone, as the renderer and Python run it; XQZEVPlugin adds the editor. */
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    /** Main input and output both mono or both stereo; each part's bus off, like the main
        output, or stereo (beside a mono main output, the mono part on both sides). */
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** Appends the parameter tree, tagged with "version" 704, to destData. */
    void getStateInformation(juce::MemoryBlock& destData) override;
    /** Loads a tree of versions 701 to 704; anything else, malformed bytes included, is ignored. */
    void setStateInformation(const void* data, int sizeInBytes) override;
    /** True when setStateInformation would load these bytes. */
    static bool isLoadableState(const void* data, int sizeInBytes);

    /** Sizes everything for the sample rate and for blocks of up to maximumBlockSize samples;
        longer blocks still work, in pieces. Allocates; calls the sample-rate listener. Rates are
        clamped to 8 kHz … 384 kHz; a rate that is no positive number changes nothing.
        VST3 hosts switch buses between a release and a preparation: when nothing but the parts'
        buses changed since the last preparation, the signal path runs on untouched, so that
        the main output continues without a gap. */
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}

    /** Audio thread; allocates nothing and never waits for the editor. The parts' buses that
        are on get their parts; with them off nothing more is done. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Only the latency delay, so that the dry signal continues when bypass toggles; the parts'
        buses are silent. */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    /** Samples from input to output; 0 before the first preparation. */
    int getLatency() const;

    /** On by default: each frame's work is spread over the blocks of the hop that follows it,
        so that no block carries a whole frame, at the price of that hop in latency. Off, for
        offline rendering where no block has a deadline, frames run whole and the latency is
        lower; the samples are otherwise the same. Takes effect at the next preparation. */
    void setFrameSpreading(bool on) { frameSpreading = on; }

    /** Crossover frequency of every channel, in Hz; values below 20 are ignored. */
    void setSplitFreq(float freq);
    /** The crossover frequency in use (it glides toward "Wet Freq" one step per block). */
    float getSplitFreq() const;

    /** Message thread. When the audio thread has published spectra since the last call, copies
        the left channel's magnitudes of the parts the display shows (kDisplayedParts)
        and of the output, and returns true; otherwise returns false and leaves the vectors
        untouched. The other parts' vectors are never written. */
    bool getDisplaySpectra(PerPart<std::vector<float>>* parts, std::vector<float>* out);

    /** Message thread. The display analysis runs only while someone looks: the editor switches
        it on when it opens and off when it closes (the renderer, for its pictures). Switched on,
        the analysers start afresh at the next block. Off by default. */
    void setDisplayActive(bool active);
    bool isDisplayActive() const { return displayActive.load(); }

    /** Called from prepareToPlay, on the preparing thread, with (sample rate, display bin count)
        whenever the sample rate changes. Once this returns, the previous listener is never
        called again. The listener must not call this method. */
    void setSampleRateChangeListener(std::function<void(double, int)> listener);

    /** The sample rate and display bin count of the last preparation, the values the listener
        was last called with; false (and nothing written) before the first. Any thread. */
    bool getDisplayFormat(double* rate, int* numBins) const;

    juce::AudioProcessorValueTreeState& getParameterState() { return parameters; }

    /** The signal path, for reading the parts of the last block: audio thread, or while no
        block runs. */
    const XQZEVEngine& getEngine() const { return engine; }

    /** The parameters' current values, read once as the audio thread reads them per block. */
    EngineParameters readParameters() const;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static BusesProperties busesWith(PartBuses partBuses);

    void processorLayoutsChanged() override;
    /** Calls f(part, first channel, channel count) for each part's bus that is on and has at
        least numChannels channels in the host's buffer. */
    template <typename Function>
    void forEachPartBus(const juce::AudioBuffer<float>& buffer, int numChannels,
                        Function&& f) const;
    /** The arrays of the parts' buses that are on, in the host's buffer. */
    XQZEVEngine::PartOutputs partOutputsIn(juce::AudioBuffer<float>& buffer, int numChannels) const;
    /** A mono part on a stereo bus: its second channel repeats the first. */
    void copyMonoPartsToStereoBuses(juce::AudioBuffer<float>& buffer) const;

    void publishDisplayBuffers();

    juce::AudioProcessorValueTreeState parameters;

    // Raw parameter values in the order of kParameters, looked up once: the audio thread must
    // not search by ID.
    std::array<std::atomic<float>*, kParameters.size()> rawValues{};

    XQZEVEngine engine;
    XQZEVEngine::Spec preparedSpec;
    bool layoutChangedSincePreparation = false;
    double sampleRate = -1.0;
    int displayNumBins = 0;
    bool frameSpreading = true;

    // Guards the listener, and sampleRate and displayNumBins against getDisplayFormat.
    mutable std::mutex listenerLock;
    std::function<void(double, int)> sampleRateChangeListener;

    // Guards the spectra; the audio thread only ever tries it.
    std::mutex displayLock;
    PerPart<std::vector<float>> partMagns;
    std::vector<float> outMagns;
    std::atomic<bool> newData{false};
    std::atomic<bool> displayActive{false};
    std::atomic<bool> displayRestart{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XQZEVAudioProcessor)
};
