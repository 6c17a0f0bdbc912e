#include "Scale.h"

#include "FilterBank.h"
#include "MelScale.h"
#include "Utils.h"

#include <algorithm>
#include <cmath>

namespace
{
// (sqrt(10) - 1) / 100 as a float: puts the knee of the LOG axis near 1 / c ~ 46 Hz.
constexpr float logCoeff = 0.021622776985168457f;
// e^3.5 - 1, so that LOG_SCALE maps 0 to 0 and 1 to 1.
constexpr double logScaleCoeff = 32.11545195869231;

double logWarp(double f)
{
    return std::log10(1.0 + (double)logCoeff * f);
}

double log10Warp(double f)
{
    return std::log10(1.0 + f);
}

// The vector forms divide by the range as one multiplication; an empty range gives 0.
double reciprocal(double range)
{
    return (range <= 1e-15) ? 0.0 : 1.0 / range;
}

float normalizedToLogGeneric(float x, float minValue, float maxValue, double (*warp)(double))
{
    const float v = minValue + x * (maxValue - minValue);
    const double lMin = warp(minValue);
    const double lMax = warp(maxValue);
    return (float)((warp(v) - lMin) / (lMax - lMin));
}

// The power of 10 is taken in single precision; coeff is c for LOG and 1 for LOG10.
float logInvToHz(float y, float minValue, float maxValue, double (*warp)(double), float coeff)
{
    const double lMin = warp(minValue);
    const double lMax = warp(maxValue);
    const float p = std::pow(10.0f, (float)(lMin + (double)y * (lMax - lMin)));
    return (p - 1.0f) / coeff;
}

void normalizedToLogGenericForEach(std::vector<float>* values, float minValue, float maxValue,
                                   double (*warp)(double))
{
    const double lMin = warp(minValue);
    const double r = reciprocal(warp(maxValue) - lMin);
    for (auto& x : *values)
    {
        const float v = minValue + x * (maxValue - minValue);
        x = (float)((warp(v) - lMin) * r);
    }
}

void normalizedToLogGenericInvForEach(std::vector<float>* values, float minValue, float maxValue,
                                      double (*warp)(double), float coeff)
{
    const float r = (float)reciprocal((double)maxValue - (double)minValue);
    for (auto& y : *values)
        y = (logInvToHz(y, minValue, maxValue, warp, coeff) - minValue) * r;
}

float melPositionToHz(float y, float minFreq, float maxFreq)
{
    const float mMin = MelScale::hzToMel(minFreq);
    const float mMax = MelScale::hzToMel(maxFreq);
    return MelScale::melToHz(mMin + y * (mMax - mMin));
}
} // namespace

Scale::Scale() = default;

Scale::~Scale() = default;

float Scale::applyScale(Type type, float x, float minValue, float maxValue)
{
    switch (type)
    {
    case LINEAR:
        return x;
    case NORMALIZED:
        return valueToNormalized(x, minValue, maxValue);
    case DB:
        return normalizedToDB(x, minValue, maxValue);
    case LOG:
        return normalizedToLog(x, minValue, maxValue);
    case LOG10:
        return normalizedToLog10(x, minValue, maxValue);
    case LOG_SCALE:
        return normalizedToLogScale(x);
    case MEL:
    case MEL_FILTER:
        return normalizedToMel(x, minValue, maxValue);
    case MEL_INV:
    case MEL_FILTER_INV:
        return normalizedToMelInv(x, minValue, maxValue);
    case DB_INV:
        return normalizedToDBInv(x, minValue, maxValue);
    case LOW_ZOOM:
        return normalizedToLowZoom(x, minValue, maxValue);
    case LOG_NO_NORM:
        return toLog(x);
    case LOG_NO_NORM_INV:
        return toLogInv(x);
    }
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
    case LOG10:
        return normalizedToLog10Inv(y, minValue, maxValue);
    case LOG_SCALE:
        return normalizedToLogScaleInv(y);
    case MEL:
    case MEL_FILTER:
        return normalizedToMelInv(y, minValue, maxValue);
    case LOW_ZOOM:
        return normalizedToLowZoomInv(y, minValue, maxValue);
    case LOG_NO_NORM:
        return toLogInv(y);
    case LINEAR:
    case MEL_INV:
    case MEL_FILTER_INV:
    case DB_INV:
    case LOG_NO_NORM_INV:
        return y;
    }
    return y;
}

void Scale::applyScaleForEach(Type type, std::vector<float>* values, float minValue, float maxValue)
{
    switch (type)
    {
    case NORMALIZED:
        valueToNormalizedForEach(values, minValue, maxValue);
        break;
    case DB:
        normalizedToDBForEach(values, minValue, maxValue);
        break;
    case LOG:
        normalizedToLogForEach(values, minValue, maxValue);
        break;
    case LOG10:
        normalizedToLog10ForEach(values, minValue, maxValue);
        break;
    case LOG_SCALE:
        normalizedToLogScaleForEach(values);
        break;
    case MEL:
    case MEL_FILTER:
        normalizedToMelForEach(values, minValue, maxValue);
        break;
    case MEL_INV:
    case MEL_FILTER_INV:
        normalizedToMelInvForEach(values, minValue, maxValue);
        break;
    case DB_INV:
        normalizedToDBInvForEach(values, minValue, maxValue);
        break;
    case LOW_ZOOM:
        normalizedToLowZoomForEach(values, minValue, maxValue);
        break;
    case LOG_NO_NORM:
        toLogForEach(values);
        break;
    case LOG_NO_NORM_INV:
        toLogInvForEach(values);
        break;
    case LINEAR:
        break;
    }
}

void Scale::applyScaleInvForEach(Type type, std::vector<float>* values, float minValue,
                                 float maxValue)
{
    switch (type)
    {
    case NORMALIZED:
        valueToNormalizedInvForEach(values, minValue, maxValue);
        break;
    case DB:
        normalizedToDBInvForEach(values, minValue, maxValue);
        break;
    case LOG:
        normalizedToLogInvForEach(values, minValue, maxValue);
        break;
    case LOG10:
        normalizedToLog10InvForEach(values, minValue, maxValue);
        break;
    case LOG_SCALE:
        normalizedToLogScaleInvForEach(values);
        break;
    case MEL:
    case MEL_FILTER:
        normalizedToMelInvForEach(values, minValue, maxValue);
        break;
    case LOW_ZOOM:
        normalizedToLowZoomInvForEach(values, minValue, maxValue);
        break;
    case LOG_NO_NORM:
        toLogInvForEach(values);
        break;
    case LINEAR:
    case MEL_INV:
    case MEL_FILTER_INV:
    case DB_INV:
    case LOG_NO_NORM_INV:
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
    case LOG10:
        return FILTER_BANK_LOG10;
    case LOG_SCALE:
        return FILTER_BANK_LOG_SCALE;
    case MEL:
    case MEL_FILTER:
        return FILTER_BANK_MEL;
    case LOW_ZOOM:
        return FILTER_BANK_LOW_ZOOM;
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
    case FILTER_BANK_LOG10:
        return LOG10;
    case FILTER_BANK_LOG_SCALE:
        return LOG_SCALE;
    case FILTER_BANK_MEL:
        return MEL;
    case FILTER_BANK_LOW_ZOOM:
        return LOW_ZOOM;
    default:
        return (Type)-1;
    }
}

FilterBank* Scale::getFilterBank(FilterBankType type)
{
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
    if (type == FILTER_BANK_LINEAR && numFilters == (int)magns.size())
    {
        *result = magns;
        return;
    }

    FilterBank* bank = getFilterBank(type);
    if (bank == nullptr)
    {
        result->assign((size_t)std::max(numFilters, 0), 0.0f);
        return;
    }
    bank->hzToTarget(result, magns, sampleRate, numFilters);
}

void Scale::applyScaleFilterBankInv(FilterBankType type, std::vector<float>* result,
                                    const std::vector<float>& magns, float sampleRate,
                                    int numFilters)
{
    if (type == FILTER_BANK_LINEAR && numFilters == (int)magns.size())
    {
        *result = magns;
        return;
    }

    FilterBank* bank = getFilterBank(type);
    if (bank == nullptr)
    {
        result->assign((size_t)std::max(numFilters, 0), 0.0f);
        return;
    }
    bank->targetToHz(result, magns, sampleRate, numFilters);
}

//==================================================================================================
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
    const float d = (std::fabs(x) < 1e-15f) ? minDB : Utils::ampToDB(x);
    return std::max(0.0f, (d - minDB) / (maxDB - minDB));
}

float Scale::normalizedToDBInv(float y, float minDB, float maxDB)
{
    return std::max(0.0f, Utils::DBToAmp(minDB + y * (maxDB - minDB)));
}

float Scale::normalizedToLog(float x, float minValue, float maxValue)
{
    return normalizedToLogGeneric(x, minValue, maxValue, logWarp);
}

float Scale::normalizedToLogInv(float y, float minValue, float maxValue)
{
    const float f = logInvToHz(y, minValue, maxValue, logWarp, logCoeff);
    return (f - minValue) / (maxValue - minValue);
}

float Scale::normalizedToLog10(float x, float minValue, float maxValue)
{
    return normalizedToLogGeneric(x, minValue, maxValue, log10Warp);
}

float Scale::normalizedToLog10Inv(float y, float minValue, float maxValue)
{
    const float f = logInvToHz(y, minValue, maxValue, log10Warp, 1.0f);
    return (f - minValue) / (maxValue - minValue);
}

float Scale::normalizedToLogScale(float x)
{
    return (float)(std::log(1.0 + logScaleCoeff * (double)x) / 3.5);
}

float Scale::normalizedToLogScaleInv(float y)
{
    return (float)((std::exp(3.5 * (double)y) - 1.0) / logScaleCoeff);
}

float Scale::normalizedToMel(float x, float minFreq, float maxFreq)
{
    const float v = minFreq + x * (maxFreq - minFreq);
    const float mMin = MelScale::hzToMel(minFreq);
    const float mMax = MelScale::hzToMel(maxFreq);
    return (MelScale::hzToMel(v) - mMin) / (mMax - mMin);
}

float Scale::normalizedToMelInv(float y, float minFreq, float maxFreq)
{
    return (melPositionToHz(y, minFreq, maxFreq) - minFreq) / (maxFreq - minFreq);
}

float Scale::normalizedToLowZoom(float x, float minFreq, float maxFreq)
{
    return Utils::applyGamma(normalizedToMel(x, minFreq, maxFreq), 0.8f);
}

float Scale::normalizedToLowZoomInv(float y, float minFreq, float maxFreq)
{
    return normalizedToMelInv(Utils::applyGamma(y, 0.2f), minFreq, maxFreq);
}

float Scale::toLog(float x)
{
    return (float)std::log((double)x + 1e-35);
}

float Scale::toLogInv(float y)
{
    return std::exp(y);
}

//==================================================================================================
void Scale::valueToNormalizedForEach(std::vector<float>* values, float minValue, float maxValue)
{
    const float r = (float)reciprocal((double)maxValue - (double)minValue);
    for (auto& x : *values)
        x = (x - minValue) * r;
}

void Scale::valueToNormalizedInvForEach(std::vector<float>* values, float minValue, float maxValue)
{
    for (auto& y : *values)
        y = valueToNormalizedInv(y, minValue, maxValue);
}

void Scale::normalizedToDBForEach(std::vector<float>* values, float minDB, float maxDB)
{
    const float r = (float)reciprocal((double)maxDB - (double)minDB);
    for (auto& x : *values)
    {
        const float d = (std::fabs(x) < 1e-15f) ? minDB : Utils::ampToDB(x);
        x = std::max(0.0f, (d - minDB) * r);
    }
}

void Scale::normalizedToDBInvForEach(std::vector<float>* values, float minDB, float maxDB)
{
    for (auto& y : *values)
        y = normalizedToDBInv(y, minDB, maxDB);
}

void Scale::normalizedToLogForEach(std::vector<float>* values, float minValue, float maxValue)
{
    normalizedToLogGenericForEach(values, minValue, maxValue, logWarp);
}

void Scale::normalizedToLogInvForEach(std::vector<float>* values, float minValue, float maxValue)
{
    normalizedToLogGenericInvForEach(values, minValue, maxValue, logWarp, logCoeff);
}

void Scale::normalizedToLog10ForEach(std::vector<float>* values, float minValue, float maxValue)
{
    normalizedToLogGenericForEach(values, minValue, maxValue, log10Warp);
}

void Scale::normalizedToLog10InvForEach(std::vector<float>* values, float minValue, float maxValue)
{
    normalizedToLogGenericInvForEach(values, minValue, maxValue, log10Warp, 1.0f);
}

void Scale::normalizedToLogScaleForEach(std::vector<float>* values)
{
    const float coeff = (float)logScaleCoeff;
    const float r = (float)(1.0 / 3.5);
    for (auto& x : *values)
        x = std::log(coeff * x + 1.0f) * r;
}

void Scale::normalizedToLogScaleInvForEach(std::vector<float>* values)
{
    for (auto& y : *values)
        y = normalizedToLogScaleInv(y);
}

void Scale::normalizedToMelForEach(std::vector<float>* values, float minFreq, float maxFreq)
{
    const float mMin = MelScale::hzToMel(minFreq);
    const float r = (float)reciprocal((double)MelScale::hzToMel(maxFreq) - (double)mMin);
    for (auto& x : *values)
    {
        const float v = minFreq + x * (maxFreq - minFreq);
        x = (MelScale::hzToMel(v) - mMin) * r;
    }
}

void Scale::normalizedToMelInvForEach(std::vector<float>* values, float minFreq, float maxFreq)
{
    const float r = (float)reciprocal((double)maxFreq - (double)minFreq);
    for (auto& y : *values)
        y = (melPositionToHz(y, minFreq, maxFreq) - minFreq) * r;
}

void Scale::normalizedToLowZoomForEach(std::vector<float>* values, float minFreq, float maxFreq)
{
    normalizedToMelForEach(values, minFreq, maxFreq);
    for (auto& g : *values)
        g = Utils::applyGamma(g, 0.8f);
}

void Scale::normalizedToLowZoomInvForEach(std::vector<float>* values, float minFreq, float maxFreq)
{
    for (auto& y : *values)
        y = Utils::applyGamma(y, 0.2f);
    normalizedToMelInvForEach(values, minFreq, maxFreq);
}

void Scale::toLogForEach(std::vector<float>* values)
{
    for (auto& x : *values)
        x = toLog(x);
}

void Scale::toLogInvForEach(std::vector<float>* values)
{
    for (auto& y : *values)
        y = toLogInv(y);
}

//==================================================================================================
void Scale::dataToMel(std::vector<float>* data, float minFreq, float maxFreq)
{
    scratch = *data;
    const int n = (int)data->size();
    const float mMin = MelScale::hzToMel(minFreq);
    const float mMax = MelScale::hzToMel(maxFreq);
    const float step = 1.0f / (float)n;

    float s = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        const float f = MelScale::melToHz(mMin + s * (mMax - mMin));
        const float pos = (f - minFreq) / (maxFreq - minFreq) * (float)n;
        // A NaN position (empty range) falls back to the first sample.
        const int index = (pos > 0.0f) ? (int)std::min(pos, (float)(n - 1)) : 0;
        (*data)[j] = scratch[index];
        s += step;
    }
}

void Scale::dataToLogScale(std::vector<float>* data)
{
    scratch = *data;
    const int n = (int)data->size();
    for (int j = 0; j < n; ++j)
    {
        const double pos = n * (std::exp(3.5 * j / n) - 1.0) / logScaleCoeff;
        const int index = std::clamp((int)pos, 0, n - 1);
        (*data)[j] = scratch[index];
    }
}

void Scale::applyScale(Type type, std::vector<float>* data, float minValue, float maxValue)
{
    if (type == LOG_SCALE)
        dataToLogScale(data);
    else if (type == MEL)
        dataToMel(data, minValue, maxValue);
}
