/*
 * Converts between hertz and mel, and resamples spectra between linear and mel spacing by
 * interpolating between neighbouring input bins. Both resamplers map output index j to a
 * fractional input position p and leave 0 where p has no right neighbour.
 */
#include "MelScale.h"

#include <cmath>

float MelScale::hzToMel(float hz)
{
    const float arg = (float)(1.0 + (double)hz / 700.0);
    return 2595.0f * std::log10(arg);
}

float MelScale::melToHz(float mel)
{
    const float p = std::pow(10.0f, mel / 2595.0f);
    return (float)(700.0 * ((double)p - 1.0));
}

void MelScale::hzToMel(std::vector<float>* result, const std::vector<float>& magns,
                       float sampleRate)
{
    const int n = (int)magns.size();
    result->assign(magns.size(), 0.0f);

    const float nyquist = sampleRate * 0.5f;
    if ((double)nyquist < 1e-15)
        return;

    // Output j sits at mel j · melStep, so the n points run from 0 to just under the Nyquist mel
    // value; p turns that frequency back into a fractional bin index.
    const float melStep = hzToMel(nyquist) / (float)n;
    for (int j = 0; j < n; ++j)
    {
        const float f = melToHz((float)j * melStep);
        const float p = f * (float)n / nyquist;
        const int i = (int)std::floor(p);
        // Example: p = 3.25 gives 0.75 of bin 3 plus 0.25 of bin 4; when i is the last bin it has
        // no partner and the output stays 0.
        if (i >= 0 && i + 1 < n)
        {
            const float t = p - (float)i;
            (*result)[j] = t * magns[i + 1] + (1.0f - t) * magns[i];
        }
    }
}

void MelScale::melToHz(std::vector<float>* result, const std::vector<float>& magns,
                       float sampleRate)
{
    const int n = (int)magns.size();
    result->assign(magns.size(), 0.0f);

    // Same guard as the forward direction: no range, nothing to interpolate from.
    const float nyquist = sampleRate * 0.5f;
    if ((double)nyquist < 1e-15)
        return;

    const float maxMel = hzToMel(nyquist);
    for (int j = 0; j < n; ++j)
    {
        const float p = hzToMel((float)j * nyquist / (float)n) / maxMel * (float)n;
        const int i = (int)std::floor(p);
        if (i >= 0 && i + 1 < n)
        {
            const float t = p - (float)i;
            (*result)[j] = t * magns[i + 1] + (1.0f - t) * magns[i];
        }
    }
}
