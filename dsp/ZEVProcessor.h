#pragma once

#include "Delay.h"
#include "MultiOutOverlapAdd.h"
#include "PageArena.h"
#include "Part.h"
#include "PartLevel.h"
#include "SampleSpan.h"
#include "SinesStep.h"
#include "TransientsStep.h"

#include <vector>

/** Separates one channel into sines, transients and noise, levels or mutes each part and
    returns their sum, getLatency() samples late. Audio thread only, after prepare(). */
class ZEVProcessor
{
public:
    ZEVProcessor();

    /** Sizes everything for the sample rate and blocks of up to maxBlockSize samples (longer
        ones go in pieces) and starts afresh: silence in the pipeline, the levels at their
        targets. With spread.on, each frame's work is spread over the hop that follows it (the
        long frames always, the short ones where they are large), in lane spread.lane of
        spread.numLanes of that hop, which adds the hop to the latency; the output is otherwise
        the same, sample for sample. Allocates. */
    void prepare(double sampleRate, int maxBlockSize, MultiOutOverlapAdd::Spread spread);

    /** Samples between the input of process and its output; 0 before the first preparation. */
    int getLatency() const;

    /** The frame work both engines did since the preparation, and their largest step, in
        their work units (MultiOutOverlapAdd::getWorkDone): what a block does is the
        difference. */
    long long getWorkDone() const;
    long long getLargestStepWork() const;
    /** The long frames' hop: the schedule of the frame work repeats with it. */
    int getWorkPeriod() const { return sinesEngine.getHop(); }

    /** A part's linear gain; it glides to a new value along a 140 ms smoother. */
    void setMix(Part part, float gain) { levels[part].setGain(gain); }
    /** A muted part enters the sum as silence; its gain glides on from where it stood once
        unmuted. */
    void setMute(Part part, bool mute) { levels[part].setMute(mute); }

    /** Writes input.size() samples to output, which may be the input itself. Allocates
        nothing. */
    void process(SampleSpan input, float* output);

    /** A part of the last block (or piece) as it entered the sum (delayed, levelled or muted),
        read in place: valid until the next process or prepare, empty before the first block. */
    SampleSpan getPart(Part part) const { return parts[part]; }

private:
    void processPiece(const float* input, float* output, int numSamples);

    SinesStep sinesStep;
    MultiOutOverlapAdd sinesEngine{2, sinesStep};
    TransientsStep transientsStep;
    MultiOutOverlapAdd restEngine{2, transientsStep};
    Delay sinesDelay{0.0f};
    PerPart<PartLevel> levels;
    int maxPieceSize = 0;

    // A piece's parts, levelled in place, and what the first engine leaves for the second.
    PerPart<ArenaVector<float>> partBuffers;
    ArenaVector<float> rest;
    PerPart<SampleSpan> parts;
};
