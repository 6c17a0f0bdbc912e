#pragma once

#include "CentredFrames.h"
#include "Delay.h"
#include "MaskRules.h"
#include "ParamSmoother.h"
#include "Part.h"
#include "SampleSpan.h"

#include <vector>

/** The offline separation of one channel into sines, transients and noise, for files rather
    than hosts: it looks ahead as far as its windows reach (about a second) instead of keeping a
    latency budget. A long-frame stage takes the sines, a short-frame stage takes the transients
    from what is left, and the noise is what remains, so the three parts add up to the input,
    delayed by getLatency(), up to rounding. Levels and mutes as in the real-time separation.
    One thread; allocates only in prepareToPlay. */
class StudioSeparation
{
public:
    StudioSeparation();

    /** Sizes everything for the rate, with buffers for blocks of up to maxBlockSize samples,
        and starts afresh. Allocates. */
    void prepareToPlay(double sampleRate, int maxBlockSize);

    /** Samples between the input of process and its output. */
    int getLatency() const;

    /** A part's linear gain; it glides to a new value along a 140 ms smoother. */
    void setMix(Part part, float gain) { levels[part].gain.setTargetValue(gain); }
    /** A muted part enters the sum as silence. */
    void setMute(Part part, bool mute) { levels[part].mute = mute; }

    /** output is resized to input's length, at most the prepared block size. */
    void process(const std::vector<float>& input, std::vector<float>* output);

    /** A part of the last block as it entered the sum, read in place until the next process. */
    SampleSpan getPart(Part part) const { return parts[part]; }

private:
    static constexpr float kSmoothingTimeMs = 140.0f;

    struct PartLevel
    {
        ParamSmoother gain{1.0f, kSmoothingTimeMs, 44100.0f};
        bool mute = false;

        void apply(std::vector<float>* part);
    };

    SinesMaskRule sinesRule;
    TransientsMaskRule transientsRule;
    CentredFrames sinesStage;
    CentredFrames transientsStage;
    Delay sinesDelay{0.0f};
    PerPart<PartLevel> levels;

    PerPart<std::vector<float>> partBuffers;
    std::vector<float> dry;
    std::vector<float> rest;
    PerPart<SampleSpan> parts;
};
