#pragma once

#include <memory>
#include <vector>

class Curve;
class DecibelSmoother;

/** Feeds one curve: warps each new magnitude spectrum onto the curve's frequency scale with the
    filter bank, smooths it over time in normalized decibels and hands it to the curve.
    Message thread only. The curve is not owned. */
class SmoothCurveDB
{
public:
    SmoothCurveDB(Curve* curve, float smoothFactor, int size, float defaultValue, float minDB,
                  float maxDB, float sampleRate);
    ~SmoothCurveDB();

    /** Restarts the smoothing from the default with a new coefficient and sample rate. */
    void reset(float sampleRate, float smoothFactor);
    /** Back to the default values (coefficient kept) and a cleared curve. */
    void clearValues();
    /** One display update with a spectrum of linear bins (0 Hz … sampleRate / 2). */
    void setValues(const std::vector<float>& magns);

    const DecibelSmoother& getSmoother() const { return *smoother; }

private:
    float minDB;
    float maxDB;
    std::unique_ptr<DecibelSmoother> smoother;
    Curve* curve;
    float sampleRate;

    std::vector<float> magnsCopy;
    std::vector<float> warped;
    std::vector<float> curveValues;
};
