#include "MaskRules.h"

#include <algorithm>

namespace
{
constexpr float kMedian = 0.5f;
// Keeps silent bins at 0/0 away: they go to the rest.
constexpr float kTiny = 1e-20f;

float share(float mine, float other1, float other2)
{
    const float p = mine * mine;
    return p / (p + other1 * other1 + other2 * other2 + kTiny);
}
} // namespace

void SinesMaskRule::prepare(int bins, const Shape& s)
{
    shape = s;
    numBins = bins;
    spectra.prepare(shape.longFrames + 1, numBins);
    vertical.prepare(shape.longFrames + 1, numBins);
    floorVertical.prepare(shape.longFrames + 1, numBins);
    longWindows.prepare(numBins, shape.longFrames);
    shortWindows.prepare(numBins, std::max(1, shape.shortFrames));
    floorWindows.prepare(numBins, shape.floorFrames);
    scratch.reserve(std::max(shape.verticalBins, shape.floorBins) + 1);
    for (auto* v : {&tonal, &shortTonal, &floor})
        v->assign((size_t)numBins, 0.0f);
    restart();
}

void SinesMaskRule::restart()
{
    spectra.clear();
    vertical.clear();
    floorVertical.clear();
    longWindows.clear();
    shortWindows.clear();
    floorWindows.clear();
}

void SinesMaskRule::enter(int64_t frame, const float* magnitudes)
{
    newest = frame;
    std::copy(magnitudes, magnitudes + numBins, spectra[frame]);
    frequencyQuantile(magnitudes, numBins, shape.verticalBins, kMedian, &scratch, vertical[frame]);
    frequencyQuantile(magnitudes, numBins, shape.floorBins, kMedian, &scratch,
                      floorVertical[frame]);

    // Every window is centred on the frame the next mask is for, `centre`.
    const int64_t centre = frame - getLookahead();
    longWindows.slide(spectra[frame], spectra[frame - shape.longFrames]);
    if (shape.shortFrames > 0)
    {
        const int half = shape.shortFrames / 2;
        shortWindows.slide(spectra[centre + half], spectra[centre - half - 1]);
    }
    const int half = shape.floorFrames / 2;
    floorWindows.slide(floorVertical[centre + half], floorVertical[centre - half - 1]);
}

void SinesMaskRule::mask(int64_t frame, float* gains)
{
    (void)frame; // always the centre of the windows
    longWindows.quantile(kMedian, tonal.data());
    if (shape.shortFrames > 0)
    {
        shortWindows.quantile(kMedian, shortTonal.data());
        for (int k = 0; k < numBins; ++k)
            tonal[(size_t)k] = std::max(tonal[(size_t)k], shortTonal[(size_t)k]);
    }
    floorWindows.quantile(kMedian, floor.data());
    const float* broadband = vertical[newest - getLookahead()];
    for (int k = 0; k < numBins; ++k)
        gains[k] = share(tonal[(size_t)k], broadband[k], shape.floorGain * floor[(size_t)k]);
}

void TransientsMaskRule::prepare(int bins, const Shape& s)
{
    shape = s;
    numBins = bins;
    events.prepare(shape.steadyFrames + 1, numBins);
    steadyWindows.prepare(numBins, shape.steadyFrames);
    scratch.reserve(shape.verticalBins + 1);
    steady.assign((size_t)numBins, 0.0f);
    held.assign((size_t)numBins, 0.0f);
    restart();
}

void TransientsMaskRule::restart()
{
    events.clear();
    steadyWindows.clear();
    std::fill(held.begin(), held.end(), 0.0f);
}

void TransientsMaskRule::enter(int64_t frame, const float* magnitudes)
{
    frequencyQuantile(magnitudes, numBins, shape.verticalBins, kMedian, &scratch, events[frame]);
    steadyWindows.slide(events[frame], events[frame - shape.steadyFrames]);
}

void TransientsMaskRule::mask(int64_t frame, float* gains)
{
    steadyWindows.quantile(kMedian, steady.data());
    const float* event = events[frame];
    for (int k = 0; k < numBins; ++k)
    {
        auto& h = held[(size_t)k];
        h = std::max(event[k], h * shape.decayPerFrame);
        gains[k] = share(h, shape.steadyGain * steady[(size_t)k], 0.0f);
    }
}
