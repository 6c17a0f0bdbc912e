#pragma once

#include <vector>

/** One-pole time smoothing of a spectrum in normalized decibels (0 at minDB, 1 at maxDB). */
class DecibelSmoother
{
public:
    /** defaultValue is in dB; the smoother starts with size copies of it. */
    DecibelSmoother(int size, float smoothCoeff, float defaultValue, float minDB, float maxDB);
    ~DecibelSmoother() = default;

    int getNumValues() const { return (int)values.size(); }
    float getSmoothCoeff() const { return smoothCoeff; }

    /** One smoothing step with amplitudes; a vector of another size is ignored. */
    void addValues(const std::vector<float>& amps);
    /** The smoothed values in normalized decibels. */
    void getValuesDB(std::vector<float>* out) const;
    /** The smoothed values as amplitudes. */
    void getValues(std::vector<float>* out) const;
    /** A coefficient above 0 replaces the stored one; every value returns to the default. */
    void reset(float smoothCoeff);

private:
    std::vector<float> values;
    float smoothCoeff;
    float defaultValue;
    float minDB;
    float maxDB;
    std::vector<float> scratch;
};
