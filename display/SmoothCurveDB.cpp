#include "SmoothCurveDB.h"

#include "Curve.h"
#include "SmoothAvgHistogramDB.h"

#include <cmath>

SmoothCurveDB::SmoothCurveDB(Curve* target, float smoothFactor, int size, float defaultValue,
                             float min, float max, float rate)
    : minDB(min), maxDB(max),
      histogram(std::make_unique<SmoothAvgHistogramDB>(size, smoothFactor, defaultValue, min, max)),
      curve(target), sampleRate(rate)
{
}

SmoothCurveDB::~SmoothCurveDB() = default;

void SmoothCurveDB::reset(float rate, float smoothFactor)
{
    histogram->reset(smoothFactor);
    sampleRate = rate;
}

void SmoothCurveDB::clearValues()
{
    histogram->reset(-1.0f);
    curve->clearValues();
}

void SmoothCurveDB::setValues(const std::vector<float>& magns)
{
    const int n = histogram->getNumValues();

    magnsCopy = magns;
    Scale::Type xType;
    float xMin, xMax;
    curve->getXScale(&xType, &xMin, &xMax);
    curve->getScale()->applyScaleFilterBank(Scale::typeToFilterBankType(xType), &warped, magnsCopy,
                                            sampleRate, n);

    Scale::Type yType;
    float yMin, yMax;
    curve->getYScale(&yType, &yMin, &yMax);

    // When the curve shows the same dB range, the normalized dB values are already in its
    // vertical units; otherwise hand amplitudes over for the curve's own y scale.
    const bool sameRange =
        yType == Scale::DB && std::fabs(yMin - minDB) < 1e-15f && std::fabs(yMax - maxDB) < 1e-15f;
    histogram->addValues(warped);
    if (sameRange)
        histogram->getValuesDB(&curveValues);
    else
        histogram->getValues(&curveValues);

    curve->clearValues();
    curve->setValues(curveValues, false, !sameRange);
}
