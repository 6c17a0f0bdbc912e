#pragma once

#include "CentredFrames.h"
#include "Delay.h"
#include "MaskRules.h"
#include "ParamSmoother.h"
#include "Part.h"
#include "SampleSpan.h"

#include <vector>

/** The offline separation of one channel into sines, transients and noise, for files rather
    than hosts: it looks ahead and behind as far as its windows reach (about a second) instead of
    keeping a latency budget. Three stages, each a mask on its own frames, each taking its part
    from what the one before left:
    1. sines, on long frames, where a bin holds its level for most of 0.7 s;
    2. transients, on short frames, where a broadband event rises above the steady level;
    3. more sines, on longer frames still, from what is left: tones that glide or waver, which
       hold their level for a fifth of a second only.
    The noise is what remains, so the three parts add up to the input delayed by getLatency(),
    up to rounding. Levels and mutes as in the real-time separation. One thread; allocates
    only in prepare. */
class StudioSeparation
{
public:
    StudioSeparation();

    /** Sizes everything for the rate and blocks of up to maxBlockSize samples (longer ones go
        in pieces) and starts afresh: silence in every window, the levels at their targets.
        Allocates. */
    void prepare(double sampleRate, int maxBlockSize);

    /** Samples between the input of process and its output. */
    int getLatency() const;

    /** A part's linear gain; it glides to a new value along a 140 ms smoother. */
    void setMix(Part part, float gain) { levels[part].gain.setTargetValue(gain); }
    /** A muted part enters the sum as silence. */
    void setMute(Part part, bool mute) { levels[part].mute = mute; }

    /** Writes input.size() samples to output, which may be the input itself. Allocates
        nothing. */
    void process(SampleSpan input, float* output);

    /** A part of the last block (or piece) as it entered the sum, read in place until the next
        process. */
    SampleSpan getPart(Part part) const { return parts[part]; }

private:
    static constexpr float kSmoothingTimeMs = 140.0f;

    struct PartLevel
    {
        ParamSmoother gain{1.0f, kSmoothingTimeMs, 44100.0f};
        bool mute = false;

        void apply(float* samples, int numSamples);
    };

    void processPiece(const float* input, float* output, int numSamples);

    SinesMaskRule sinesRule;
    CentredFrames sinesStage;
    TransientsMaskRule transientsRule;
    CentredFrames transientsStage;
    SinesMaskRule glidesRule;
    CentredFrames glidesStage;
    // The parts taken early wait for the stages after them.
    Delay sinesDelay{0.0f};
    Delay transientsDelay{0.0f};
    PerPart<PartLevel> levels;
    int maxPieceSize = 0;

    PerPart<std::vector<float>> partBuffers;
    std::vector<float> glides;
    std::vector<float> dry;
    std::vector<float> rest;
    PerPart<SampleSpan> parts;
};
