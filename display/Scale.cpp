/*
 * Implements the scale conversions as static functions that dispatch on Type, plus a lazily built
 * cache holding one FilterBank per filter-bank type for resampling spectra. The per-value forms
 * divide by the range directly, while the vector forms precompute one reciprocal that is 0 for an
 * empty range. LOG positions are mapped to a frequency in the range, warped with log10(1 + c · f)
 * and renormalized between the warped ends.
 */
#include "Scale.h"

#include "FilterBank.h"
#include "Decibels.h"

#include <algorithm>
#include <cmath>

namespace
{
// (sqrt(10) - 1) / 100 as a float: puts the knee of the LOG axis near 1 / c ~ 46 Hz.
constexpr float logCoeff = 0.021622776985168457f;

// Zero at 0 Hz, close to linear well below 1 / logCoeff and logarithmic well above it.
double logWarp(double f)
{
    return std::log10(1.0 + (double)logCoeff * f);
}

// The vector forms divide by the range as one multiplication; an empty range gives 0.
double reciprocal(double range)
{
    // Example: a range of 0 gives r = 0, so every mapped value becomes 0 rather than infinite or
    // NaN.
    return (range <= 1e-15) ? 0.0 : 1.0 / range;
}
} // namespace

Scale::Scale() = default;

Scale::~Scale() = default;

float Scale::applyScale(Type type, float x, float minValue, float maxValue)
{
    switch (type)
    {
    case NORMALIZED:
        return valueToNormalized(x, minValue, maxValue);
    case DB:
        return normalizedToDB(x, minValue, maxValue);
    case LOG:
        return normalizedToLog(x, minValue, maxValue);
    case LINEAR:
        break;
    }
    // LINEAR, and any value outside the enum, returns x unchanged.
    return x;
}

float Scale::applyScaleInv(Type type, float y, float minValue, float maxValue)
{
    switch (type)
    {
    case NORMALIZED:
        return valueToNormalizedInv(y, minValue, maxValue);
    case DB:
        return normalizedToDBInv(y, minValue, maxValue);
    case LOG:
        return normalizedToLogInv(y, minValue, maxValue);
    case LINEAR:
        break;
    }
    return y;
}

void Scale::applyScaleForEach(Type type, std::vector<float>* values, float minValue, float maxValue)
{
    switch (type)
    {
    case NORMALIZED:
    {
        const float r = (float)reciprocal((double)maxValue - (double)minValue);
        for (auto& x : *values)
            x = (x - minValue) * r;
        break;
    }
    case DB:
    {
        const float r = (float)reciprocal((double)maxValue - (double)minValue);
        for (auto& x : *values)
        {
            // Near-zero amplitudes take minValue and so map to 0; results below 0 are clamped, but
            // values above maxValue exceed 1.
            const float d = (std::fabs(x) < 1e-15f) ? minValue : ampToDB(x);
            x = std::max(0.0f, (d - minValue) * r);
        }
        break;
    }
    case LOG:
    {
        const double lMin = logWarp(minValue);
        const double r = reciprocal(logWarp(maxValue) - lMin);
        for (auto& x : *values)
        {
            // x is a position in [0, 1]; it becomes a frequency first, then is warped.
            const float v = minValue + x * (maxValue - minValue);
            x = (float)((logWarp(v) - lMin) * r);
        }
        break;
    }
    case LINEAR:
        break;
    }
}

Scale::FilterBankType Scale::typeToFilterBankType(Type type)
{
    switch (type)
    {
    case LINEAR:
        return FILTER_BANK_LINEAR;
    case LOG:
        return FILTER_BANK_LOG;
    default:
        return FILTER_BANK_NONE;
    }
}

Scale::Type Scale::filterBankTypeToType(FilterBankType type)
{
    switch (type)
    {
    case FILTER_BANK_LINEAR:
        return LINEAR;
    case FILTER_BANK_LOG:
        return LOG;
    default:
        // FILTER_BANK_NONE and unknown values give -1, which matches no Type.
        return (Type)-1;
    }
}

FilterBank* Scale::getFilterBank(FilterBankType type)
{
    // Also rejects FILTER_BANK_NONE, so applyScaleFilterBank falls back to zeros for it.
    if (type < 0 || type >= NUM_FILTER_BANKS)
        return nullptr;

    auto& bank = filterBanks[(size_t)type];
    if (bank == nullptr)
        bank = std::make_unique<FilterBank>(filterBankTypeToType(type));
    return bank.get();
}

void Scale::applyScaleFilterBank(FilterBankType type, std::vector<float>* result,
                                 const std::vector<float>& magns, float sampleRate, int numFilters)
{
    // With a linear bank and as many outputs as inputs, the spectrum is copied without building a
    // bank.
    if (type == FILTER_BANK_LINEAR && numFilters == (int)magns.size())
    {
        *result = magns;
        return;
    }

    FilterBank* bank = getFilterBank(type);
    if (bank == nullptr)
    {
        // Negative counts are treated as 0.
        result->assign((size_t)std::max(numFilters, 0), 0.0f);
        return;
    }
    bank->hzToTarget(result, magns, sampleRate, numFilters);
}

float Scale::valueToNormalized(float x, float minValue, float maxValue)
{
    return (x - minValue) / (maxValue - minValue);
}

float Scale::valueToNormalizedInv(float y, float minValue, float maxValue)
{
    return minValue + y * (maxValue - minValue);
}

float Scale::normalizedToDB(float x, float minDB, float maxDB)
{
    const float d = (std::fabs(x) < 1e-15f) ? minDB : ampToDB(x);
    return std::max(0.0f, (d - minDB) / (maxDB - minDB));
}

float Scale::normalizedToDBInv(float y, float minDB, float maxDB)
{
    return std::max(0.0f, DBToAmp(minDB + y * (maxDB - minDB)));
}

float Scale::normalizedToLog(float x, float minValue, float maxValue)
{
    const float v = minValue + x * (maxValue - minValue);
    const double lMin = logWarp(minValue);
    const double lMax = logWarp(maxValue);
    return (float)((logWarp(v) - lMin) / (lMax - lMin));
}

float Scale::normalizedToLogInv(float y, float minValue, float maxValue)
{
    // The power of 10 is taken in single precision.
    const double lMin = logWarp(minValue);
    const double lMax = logWarp(maxValue);
    // Undoes normalizedToLog step by step: position to warped value, warped value to frequency,
    // frequency to linear position.
    const float p = std::pow(10.0f, (float)(lMin + (double)y * (lMax - lMin)));
    const float f = (p - 1.0f) / logCoeff;
    return (f - minValue) / (maxValue - minValue);
}
