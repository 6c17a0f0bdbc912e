#pragma once

#include "Delay.h"
#include "MultiOutOverlapAdd.h"
#include "ParamSmoother.h"
#include "SinesStep.h"
#include "TransientsStep.h"

#include <memory>
#include <vector>

/** Separates one channel into sines, transients and noise, levels or mutes each part and
    returns their sum, getLatency() samples late. Audio thread only, after prepareToPlay. */
class ZEVProcessor
{
public:
    ZEVProcessor();
    virtual ~ZEVProcessor();

    /** Creates what is missing and resets everything for the sample rate, with buffers for
        blocks of up to maxBlockSize samples. Allocates. */
    void prepareToPlay(double sampleRate, int maxBlockSize = 65536);

    /** Samples between the input of process and its output; 0 before the first preparation.
        Each frame's work is spread over the hop that follows it (the long frames always, the
        short ones where they are large), which adds that hop to the latency. */
    int getLatency() const;

    /** Where in each hop this processor does its frame work: lane `lane` of numLanes, so that
        processors of the channels of one stream take turns instead of transforming in the same
        block. Changes no sample. Takes effect at the next preparation. */
    void setWorkLane(int lane, int numLanes);

    /** Off, every frame runs whole in the block that completes it, and the latency is lower by
        the spread hops; the output is otherwise the same, sample for sample. On by default.
        Takes effect at the next preparation. */
    void setFrameSpreading(bool on) { spreading = on; }

    /** Linear gains; they glide to a new value along 140 ms smoothers. */
    void setSinesMix(float gain);
    void setTransientsMix(float gain);
    void setNoiseMix(float gain);

    void setMuteSines(bool mute) { sinesLevel.mute = mute; }
    void setMuteTransients(bool mute) { transientsLevel.mute = mute; }
    void setMuteNoise(bool mute) { noiseLevel.mute = mute; }

    /** output is resized to input's length. Allocates nothing for blocks up to the prepared
        maximum. */
    void process(const std::vector<float>& input, std::vector<float>* output);

    /** The parts of the last block as they entered the sum (delayed, levelled or muted). */
    void getSinesBuffer(std::vector<float>* out) const;
    void getTransientsBuffer(std::vector<float>* out) const;
    void getNoiseBuffer(std::vector<float>* out) const;

private:
    static constexpr float kSmoothingTimeMs = 140.0f;

    /** A part's level: its gain, gliding along a smoother, and whether it is muted. */
    struct PartLevel
    {
        ParamSmoother gain{1.0f, kSmoothingTimeMs, 44100.0f};
        bool mute = false;

        void apply(std::vector<float>* part);
    };

    /** The two engines with their steps and the sines delay: made at the first preparation,
        resized by later ones. */
    struct Stages
    {
        Stages(int longFftSize, int shortFftSize, float sampleRate);

        MultiOutOverlapAdd sinesEngine;
        SinesStep sinesStep;
        MultiOutOverlapAdd restEngine;
        TransientsStep transientsStep;
        Delay sinesDelay;
    };

    std::unique_ptr<Stages> stages;
    bool spreading = true;
    int workLane = 0;
    int numWorkLanes = 1;

    PartLevel sinesLevel;
    PartLevel transientsLevel;
    PartLevel noiseLevel;

    std::vector<float> sinesBuffer;
    std::vector<float> transientsBuffer;
    std::vector<float> noiseBuffer;

    // Engine output streams, kept between blocks.
    std::vector<std::vector<float>> sinesStreams;
    std::vector<std::vector<float>> restStreams;
};
