/*
 * Keeps a running average of spectra in normalized decibels. addValues converts each amplitude
 * vector with normalizedYTodB and blends it into the stored values. getValuesDB returns the values
 * as stored, and getValues converts them back to amplitudes. reset refills every value with the
 * default.
 */
#include "DecibelSmoother.h"

#include "NormalizedDB.h"
#include "SampleBuffers.h"

#include <algorithm>
#include <cmath>

DecibelSmoother::DecibelSmoother(int size, float coeff, float defaultDB, float min, float max)
    : values((size_t)std::max(size, 0)), smoothCoeff(coeff),
      defaultValue((defaultDB - min) / (max - min)), minDB(min), maxDB(max)
{
    SampleBuffers::fillValue(&values, defaultValue);
}

void DecibelSmoother::addValues(const std::vector<float>& amps)
{
    if (amps.size() != values.size())
        return;

    normalizedYTodB(amps, minDB, maxDB, &scratch);
    const double k = smoothCoeff;
    for (size_t j = 0; j < values.size(); ++j)
    {
        // A NaN or infinite input would stay in a one-pole average for good: count it as silence.
        const double in = std::isfinite(scratch[j]) ? (double)scratch[j] : 0.0;
        // With a coefficient of 0.9, a stored 0.4 and an input of 1.0 give 0.1 × 1.0 + 0.9 × 0.4 =
        // 0.46. A larger coefficient smooths more.
        values[j] = (float)((1.0 - k) * in + k * (double)values[j]);
    }
}

void DecibelSmoother::getValuesDB(std::vector<float>* out) const
{
    *out = values;
}

void DecibelSmoother::getValues(std::vector<float>* out) const
{
    out->resize(values.size());
    for (size_t j = 0; j < values.size(); ++j)
        (*out)[j] = normalizedYTodBInv(values[j], minDB, maxDB);
}

void DecibelSmoother::reset(float coeff)
{
    // A coefficient of 0 or less keeps the current one.
    if (coeff > 0.0f)
        smoothCoeff = coeff;
    SampleBuffers::fillValue(&values, defaultValue);
}
