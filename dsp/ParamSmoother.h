#pragma once

/** One-pole smoother for a control value; the owner decides how often it steps. */
class ParamSmoother
{
public:
    ParamSmoother(float value, float smoothingTimeMs, float sampleRate);
    ~ParamSmoother() = default;

    /** Jumps to value at once (no ramp) and recomputes the coefficients for sampleRate. */
    void reset(float value, float sampleRate);
    void setTargetValue(float target) { this->target = target; }

    /** One step toward the target; returns the new value. */
    float process()
    {
        value = value * a + target * b;
        return value;
    }

    float getValue() const { return value; }
    float getTargetValue() const { return target; }

private:
    void computeCoeffs();

    float smoothingTimeMs;
    float sampleRate;
    float a = 0.0f;
    float b = 1.0f;
    float value;
    float target;
};
