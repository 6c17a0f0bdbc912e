#pragma once

#include "Delay.h"
#include "EngineParameters.h"
#include "LinkwitzRileyFilter.h"
#include "MagnitudeAnalyser.h"
#include "PageArena.h"
#include "ParamSmoother.h"
#include "SampleSpan.h"
#include "StudioSeparation.h"
#include "ZEVProcessor.h"

#include <memory>
#include <string>
#include <vector>

/** The whole signal path of XQ_ZEV, without a host: each channel is separated into sines,
    transients and noise above "Wet Freq", levelled and returned getLatency() samples late,
    exactly, for any block lengths. The plug-in feeds it from the host; the renderer, Python and
    the app's export run it directly. One thread at a time; allocates only in prepare(). */
class XQZEVEngine
{
public:
    /** How the channels are separated: the real-time separation, which the plug-in runs, or
        the studio separation for files, which looks about a second ahead and behind and
        separates more cleanly, at a latency of a few seconds. */
    enum class Separation
    {
        realTime,
        studio
    };

    struct Spec
    {
        double sampleRate = 44100.0; // clamped to 8 kHz … 384 kHz
        int maximumBlockSize = 0;    // longer blocks still work, in pieces; 0: unknown
        int numChannels = 1;
        /** Each frame's work spread over the blocks of the hop that follows it, so that no
            block carries a whole frame, at the price of that hop in latency. Off, where no
            block has a deadline, frames run whole; the samples are otherwise the same. */
        bool frameSpreading = true;
        Separation separation = Separation::realTime;
    };

    /** The rates it runs at; others are clamped into this range. */
    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 384000.0;
    /** Whether a file or stream at this rate can be processed as it is. */
    static bool supportsSampleRate(double rate)
    {
        return rate >= kMinSampleRate && rate <= kMaxSampleRate;
    }
    /** "8000 to 384000 Hz", for messages. */
    static std::string sampleRateRange() { return "8000 to 384000 Hz"; }

    XQZEVEngine();
    ~XQZEVEngine();

    /** The rate prepare() runs at for a requested rate, and the display's bin count there. */
    static double usableSampleRate(double requested);
    static int displayNumBinsAt(double sampleRate);

    /** Sizes everything, and sets the gains and the crossover to the values in parameters
        without a glide. A rate that is no positive number changes nothing. Allocates. */
    void prepare(const Spec& spec, const EngineParameters& parameters);
    bool isPrepared() const { return !channels.empty(); }
    double getSampleRate() const { return sampleRate; }
    int getNumChannels() const { return (int)channels.size(); }

    /** Samples from input to output; 0 before the first preparation. */
    int getLatency() const;

    /** Where process() also writes the parts: per part, one array per channel, or null for a
        part nobody takes. Each gets the part as getPart() holds it, sample-aligned with the
        output: the renderer's stems, for blocks of any length. */
    using PartOutputs = PerPart<float* const*>;

    /** In place, one array per channel (at most getNumChannels()). Parameters are read once
        for the block; levels and gains glide, "Wet Freq" moves one step per block. The parts
        go to partOutputs as well, for the parts that have arrays there. */
    void process(float* const* samples, int numChannels, int numSamples,
                 const EngineParameters& parameters, const PartOutputs& partOutputs = {});
    /** Only the latency delay, so that the dry signal continues when bypass toggles. */
    void processBypassed(float* const* samples, int numChannels, int numSamples);

    /** A part of channel's last block (or piece) as it entered the separation's sum, read in
        place: valid until the next process or prepare; empty for a channel that does not exist. */
    SampleSpan getPart(int channel, Part part) const;

    /** Crossover frequency of every channel, in Hz; values below 20 are ignored. */
    void setCrossoverFreq(float freq);
    /** The crossover frequency in use (it glides toward "Wet Freq" one step per block). */
    float getCrossoverFreq() const;

    /** The display's analysis of channel 0 (the parts it shows and the output) runs only while
        on: it costs as much as a fifth of a block. */
    void setDisplayActive(bool active) { displayActive = active; }
    bool isDisplayActive() const { return displayActive; }
    /** The analysers start afresh at the next block. */
    void restartDisplay() { displayRestart = true; }
    /** Channel 0's magnitude spectra of the parts the display shows (kDisplayedParts) and of
        the output, after the last block; the other parts' vectors are never written. Allocates
        nothing when the vectors hold displayNumBinsAt(rate) values already. */
    void copyDisplaySpectra(PerPart<std::vector<float>>* parts, std::vector<float>* out) const;

    /** Effective mutes: a soloed part always plays, and any solo mutes every part that is not
        soloed. */
    static PerPart<bool> computeMutes(const PerPart<bool>& solos, const PerPart<bool>& mutes);

private:
    /** Everything one input channel runs through. */
    struct Channel
    {
        /** The delays get their length, the latency, at each preparation. */
        explicit Channel(float sampleRate);

        ZEVProcessor zevProcessor;
        std::unique_ptr<StudioSeparation> studio; // in place of zevProcessor when set
        // The two halves of the split at "Wet Freq": the input below it, the separation above.
        LinkwitzRileyFilter inputLowPass;
        LinkwitzRileyFilter outputHighPass;
        Delay lowBandDelay;
        Delay bypassDelay;
        ParamSmoother outGainSmoother;
        ParamSmoother wetGainSmoother;
    };

    /** Analysers of channel 0's parts that the display shows and of its output. */
    struct DisplayAnalysers
    {
        DisplayAnalysers();
        /** The analysers as after preparation; allocation-free. */
        void reset();
        /** Each analyser once, parts in their order and the output last. */
        template <typename Function> void forEach(Function&& f);

        PerPart<std::unique_ptr<MagnitudeAnalyser>> parts; // null for a part not shown
        MagnitudeAnalyser out;
    };

    float crossoverTarget(const EngineParameters& parameters) const;
    /** The channel's separation in use: process, mix, mute, latency and parts go to it. */
    template <typename Function>
    static decltype(auto) withSeparation(Channel& channel, Function&& f);
    template <typename Function>
    static decltype(auto) withSeparation(const Channel& channel, Function&& f);
    /** One channel's piece; its parts go to the non-null partOutputs (each array already
        advanced to the piece). */
    void processPiece(Channel& channel, bool feedsDisplay, float* samples, int numSamples,
                      const PerPart<float*>& partOutputs);

    // Holds the buffers of channels and display: declared first, so that it goes last.
    std::unique_ptr<PageArena> memory;
    std::vector<std::unique_ptr<Channel>> channels;
    std::unique_ptr<DisplayAnalysers> display;
    // Where in each hop this instance does its frame work, drawn at construction from the
    // order of creation: instances that a host starts together take turns.
    const double workShift;
    ParamSmoother crossoverSmoother;
    double sampleRate = -1.0;
    bool displayActive = false;
    bool displayRestart = false;

    // Block scratch, shared by the channels and sized in prepare(); blocks longer than
    // maxPieceSize are processed in pieces of at most that length.
    int maxPieceSize = 0;
    std::vector<float> lowBand;  // of the input
    std::vector<float> highBand; // of the separated output
};
