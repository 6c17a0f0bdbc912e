/*
 * For each update, the spectrum is warped onto the curve's x scale by the filter bank of the
 * curve's Scale object, giving as many points as the smoother holds. Those points go through the
 * smoother, and the result is written into the curve, in normalized dB or as amplitudes depending
 * on the curve's y scale.
 */
#include "SmoothCurveDB.h"

#include "Curve.h"
#include "DecibelSmoother.h"

#include <cmath>

SmoothCurveDB::SmoothCurveDB(Curve* target, float smoothFactor, int size, float defaultValue,
                             float min, float max, float rate)
    : minDB(min), maxDB(max),
      smoother(std::make_unique<DecibelSmoother>(size, smoothFactor, defaultValue, min, max)),
      curve(target), sampleRate(rate)
{
}

SmoothCurveDB::~SmoothCurveDB() = default;

void SmoothCurveDB::reset(float rate, float smoothFactor)
{
    smoother->reset(smoothFactor);
    sampleRate = rate;
}

void SmoothCurveDB::clearValues()
{
    smoother->reset(-1.0f);
    curve->clearValues();
}

void SmoothCurveDB::setValues(const std::vector<float>& magns)
{
    const int n = smoother->getNumValues();

    magnsCopy = magns;
    Scale::Type xType;
    float xMin, xMax;
    curve->getXScale(&xType, &xMin, &xMax);
    // The output size comes from the smoother rather than from magns, so the smoother always
    // receives vectors of its own length.
    curve->getScale()->applyScaleFilterBank(Scale::typeToFilterBankType(xType), &warped, magnsCopy,
                                            sampleRate, n);

    Scale::Type yType;
    float yMin, yMax;
    curve->getYScale(&yType, &yMin, &yMax);

    // When the curve shows the same dB range, the normalized dB values are already in its
    // vertical units; otherwise hand amplitudes over for the curve's own y scale.
    const bool sameRange =
        yType == Scale::DB && std::fabs(yMin - minDB) < 1e-15f && std::fabs(yMax - maxDB) < 1e-15f;
    smoother->addValues(warped);
    if (sameRange)
        smoother->getValuesDB(&curveValues);
    else
        smoother->getValues(&curveValues);

    curve->clearValues();
    curve->setValues(curveValues, false, !sameRange);
}
