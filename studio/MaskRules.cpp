/*
 * Two mask rules built on the frame-window helpers. In each, enter stores the frame's magnitudes
 * or their medians along frequency in FrameRings and slides the time windows. After that the
 * windows are centred on the frame that mask is asked for next. mask reads the windows' medians
 * and turns the estimates into Wiener-style shares.
 */
#include "MaskRules.h"

#include <algorithm>

namespace
{
constexpr float kMedian = 0.5f;
// Silent bins go to the rest.
constexpr float kTiny = 1e-30f;

/** The Wiener-style share of `mine` among three magnitude estimates; scaled by the largest
    first, so that no square overflows however loud the input. */
float share(float mine, float other1, float other2)
{
    const float largest = std::max({mine, other1, other2});
    // The negated test also catches NaN. Silent bins get gain 0, so they stay in what the stage
    // leaves.
    if (!(largest > kTiny))
        return 0.0f;
    const float a = mine / largest, b = other1 / largest, c = other2 / largest;
    // mine 2 and others 1 and 1: largest 2, so a = 1 and b = c = 0.5, and the share is 1 / 1.5 ≈
    // 0.67.
    return a * a / (a * a + b * b + c * c);
}
} // namespace

void SinesMaskRule::prepare(int bins, const Shape& s)
{
    shape = s;
    numBins = bins;
    for (auto* ring : {&spectra, &vertical, &floorVertical})
        ring->prepare(shape.tonalFrames + 1, numBins);
    tonalWindows.prepare(numBins, shape.tonalFrames);
    floorWindows.prepare(numBins, shape.floorFrames);
    tonal.assign((size_t)numBins, 0.0f);
    floor.assign((size_t)numBins, 0.0f);
    reset();
}

void SinesMaskRule::reset()
{
    for (auto* ring : {&spectra, &vertical, &floorVertical})
        ring->clear();
    tonalWindows.clear();
    floorWindows.clear();
}

void SinesMaskRule::enter(int64_t frame, const float* magnitudes)
{
    std::copy(magnitudes, magnitudes + numBins, spectra[frame]);
    frequencyMedian.setFrame(magnitudes, numBins);
    frequencyMedian.median(shape.verticalBins, vertical[frame]);
    frequencyMedian.median(shape.floorBins, floorVertical[frame]);

    // Both windows are centred on the frame the next mask is for.
    tonalWindows.slide(spectra[frame], spectra[frame - shape.tonalFrames]);
    const int64_t centre = frame - getLookahead();
    const int half = shape.floorFrames / 2;
    // With tonalFrames 25 and floorFrames 5, the lookahead is 12 and half is 2: frame − 10 enters
    // and frame − 15 leaves, so the window covers centre − 2 … centre + 2.
    floorWindows.slide(floorVertical[centre + half], floorVertical[centre - half - 1]);
}

void SinesMaskRule::mask(int64_t frame, float* gains)
{
    tonalWindows.quantile(kMedian, tonal.data());
    floorWindows.quantile(kMedian, floor.data());
    // The broadband estimate is the centre frame's own median along frequency, not a median over
    // time.
    const float* broadband = vertical[frame];
    for (int k = 0; k < numBins; ++k)
        gains[k] = share(tonal[(size_t)k], broadband[k], floor[(size_t)k]);
}

void TransientsMaskRule::prepare(int bins, const Shape& s)
{
    shape = s;
    numBins = bins;
    // Forced odd: 275 / 2 = 137 stays 137, and 278 / 2 = 139 stays 139. The ring's extra slot
    // keeps the leaving frame readable.
    steadyLength = (shape.steadyFrames / shape.steadyStride) | 1;
    events.prepare(steadyLength * shape.steadyStride + 1, numBins);
    steadyWindows.prepare(numBins, steadyLength);
    steady.assign((size_t)numBins, 0.0f);
    held.assign((size_t)numBins, 0.0f);
    reset();
}

void TransientsMaskRule::reset()
{
    events.clear();
    steadyWindows.clear();
    std::fill(held.begin(), held.end(), 0.0f);
}

void TransientsMaskRule::enter(int64_t frame, const float* magnitudes)
{
    frequencyMedian.setFrame(magnitudes, numBins);
    frequencyMedian.median(shape.verticalBins, events[frame]);
    const int stride = shape.steadyStride;
    // Only every stride-th frame enters, so steadyLength values span steadyLength·stride frames.
    // Negative priming frames enter too, because −2 % 2 is 0.
    if (frame % stride == 0)
        steadyWindows.slide(events[frame], events[frame - (int64_t)steadyLength * stride]);
}

void TransientsMaskRule::mask(int64_t frame, float* gains)
{
    steadyWindows.quantile(kMedian, steady.data());
    const float* event = events[frame];
    for (int k = 0; k < numBins; ++k)
    {
        auto& h = held[(size_t)k];
        // A held peak decays geometrically; with decayPerFrame 0 it simply follows the event.
        h = std::max(event[k], h * shape.decayPerFrame);
        const float level = steady[(size_t)k];
        // Held 4 and steady 1: a rise of 3 against 1.5 gives 9 / (9 + 2.25) = 0.8.
        gains[k] = share(std::max(0.0f, h - level), shape.steadyGain * level, 0.0f);
    }
}
