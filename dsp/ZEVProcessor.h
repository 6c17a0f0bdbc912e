#pragma once

#include "Delay.h"
#include "MultiOutOverlapAdd.h"
#include "ParamSmoother.h"
#include "Part.h"
#include "SampleSpan.h"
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
    ~ZEVProcessor();

    /** Creates what is missing and resets everything for the sample rate, with buffers for
        blocks of up to maxBlockSize samples. Allocates. */
    void prepareToPlay(double sampleRate, int maxBlockSize = 65536);

    /** Samples between the input of process and its output; 0 before the first preparation.
        Each frame's work is spread over the hop that follows it (the long frames always, the
        short ones where they are large), which adds that hop to the latency. */
    int getLatency() const;

    /** Where in each hop this processor does its frame work: lane `lane` of numLanes, so that
        processors of the channels of one stream take turns instead of transforming in the same
        block, moved by `shift` (0 … 1) of a lane so that processors of streams that start
        together do not work in the same blocks either (MultiOutOverlapAdd::setSpread). Changes
        no sample. Takes effect at the next preparation. */
    void setWorkLane(int lane, int numLanes, double shift = 0.0);

    /** Off, every frame runs whole in the block that completes it, and the latency is lower by
        the spread hops; the output is otherwise the same, sample for sample. On by default.
        Takes effect at the next preparation. */
    void setFrameSpreading(bool on) { spreading = on; }

    /** A part's linear gain; it glides to a new value along a 140 ms smoother. */
    void setMix(Part part, float gain) { levels[part].gain.setTargetValue(gain); }
    /** A muted part enters the sum as silence; its gain glides on from where it stood once
        unmuted. */
    void setMute(Part part, bool mute) { levels[part].mute = mute; }

    /** output is resized to input's length. Allocates nothing for blocks up to the prepared
        maximum. */
    void process(const std::vector<float>& input, std::vector<float>* output);

    /** A part of the last block as it entered the sum (delayed, levelled or muted), read in
        place: valid until the next process or prepareToPlay, empty before the first block. */
    SampleSpan getPart(Part part) const { return parts[part]; }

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
    double workShift = 0.0;

    PerPart<PartLevel> levels;

    // Engine output streams, kept between blocks: the sines engine's first stream and the
    // other engine's two are the parts, levelled in place.
    std::vector<std::vector<float>> sinesStreams;
    std::vector<std::vector<float>> restStreams;
    PerPart<SampleSpan> parts;
};
