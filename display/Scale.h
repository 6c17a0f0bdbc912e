#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class FilterBank;

/** Conversions between a linear domain and the display scales (normalized, dB, log warps, mel),
    per value and in place on vectors, plus resampling of linear spectra onto a scale.
    Conversions are pure; an object is not safe for concurrent use (filter-bank cache, scratch). */
class Scale
{
public:
    enum Type : int32_t
    {
        LINEAR = 0,
        NORMALIZED,
        DB,
        LOG,
        LOG10,
        LOG_SCALE,
        MEL,
        MEL_FILTER,
        MEL_INV,
        MEL_FILTER_INV,
        DB_INV,
        LOW_ZOOM,
        LOG_NO_NORM,
        LOG_NO_NORM_INV
    };

    enum FilterBankType : int32_t
    {
        FILTER_BANK_NONE = -1,
        FILTER_BANK_LINEAR = 0,
        FILTER_BANK_LOG,
        FILTER_BANK_LOG10,
        FILTER_BANK_LOG_SCALE,
        FILTER_BANK_MEL,
        FILTER_BANK_LOW_ZOOM,
        NUM_FILTER_BANKS
    };

    Scale();
    virtual ~Scale();

    /** One value; x is a normalized position over [minValue, maxValue] except for DB, which takes
        an amplitude. Divides by the range unguarded. Unknown types pass x through. */
    static float applyScale(Type type, float x, float minValue, float maxValue);
    static float applyScaleInv(Type type, float y, float minValue, float maxValue);

    /** In place on every element; a range of 1e-15 or less gives zeros instead of infinities. */
    static void applyScaleForEach(Type type, std::vector<float>* values, float minValue,
                                  float maxValue);
    static void applyScaleInvForEach(Type type, std::vector<float>* values, float minValue,
                                     float maxValue);

    static FilterBankType typeToFilterBankType(Type type);
    static Type filterBankTypeToType(FilterBankType type);

    /** Resamples linear bins (0 Hz … sampleRate / 2) onto numFilters points evenly spaced on the
        scale. The filter bank of each type is built on first use and kept. A type outside the
        table gives numFilters zeros. */
    void applyScaleFilterBank(FilterBankType type, std::vector<float>* result,
                              const std::vector<float>& magns, float sampleRate, int numFilters);
    void applyScaleFilterBankInv(FilterBankType type, std::vector<float>* result,
                                 const std::vector<float>& magns, float sampleRate, int numFilters);

    static float valueToNormalized(float x, float minValue, float maxValue);
    static float valueToNormalizedInv(float y, float minValue, float maxValue);
    static float normalizedToDB(float x, float minDB, float maxDB);
    static float normalizedToDBInv(float y, float minDB, float maxDB);
    static float normalizedToLog(float x, float minValue, float maxValue);
    static float normalizedToLogInv(float y, float minValue, float maxValue);
    static float normalizedToLog10(float x, float minValue, float maxValue);
    static float normalizedToLog10Inv(float y, float minValue, float maxValue);
    static float normalizedToLogScale(float x);
    static float normalizedToLogScaleInv(float y);
    static float normalizedToMel(float x, float minFreq, float maxFreq);
    static float normalizedToMelInv(float y, float minFreq, float maxFreq);
    static float normalizedToLowZoom(float x, float minFreq, float maxFreq);
    static float normalizedToLowZoomInv(float y, float minFreq, float maxFreq);
    static float toLog(float x);
    static float toLogInv(float y);

    static void valueToNormalizedForEach(std::vector<float>* values, float minValue,
                                         float maxValue);
    static void valueToNormalizedInvForEach(std::vector<float>* values, float minValue,
                                            float maxValue);
    static void normalizedToDBForEach(std::vector<float>* values, float minDB, float maxDB);
    static void normalizedToDBInvForEach(std::vector<float>* values, float minDB, float maxDB);
    static void normalizedToLogForEach(std::vector<float>* values, float minValue, float maxValue);
    static void normalizedToLogInvForEach(std::vector<float>* values, float minValue,
                                          float maxValue);
    static void normalizedToLog10ForEach(std::vector<float>* values, float minValue,
                                         float maxValue);
    static void normalizedToLog10InvForEach(std::vector<float>* values, float minValue,
                                            float maxValue);
    static void normalizedToLogScaleForEach(std::vector<float>* values);
    static void normalizedToLogScaleInvForEach(std::vector<float>* values);
    static void normalizedToMelForEach(std::vector<float>* values, float minFreq, float maxFreq);
    static void normalizedToMelInvForEach(std::vector<float>* values, float minFreq, float maxFreq);
    static void normalizedToLowZoomForEach(std::vector<float>* values, float minFreq,
                                           float maxFreq);
    static void normalizedToLowZoomInvForEach(std::vector<float>* values, float minFreq,
                                              float maxFreq);
    static void toLogForEach(std::vector<float>* values);
    static void toLogInvForEach(std::vector<float>* values);

    /** Moves samples (no interpolation): data holds n samples spaced linearly over
        [minFreq, maxFreq] and is resampled onto mel spacing. */
    void dataToMel(std::vector<float>* data, float minFreq, float maxFreq);
    /** Resamples n samples onto the LOG_SCALE warp (nearest sample). */
    void dataToLogScale(std::vector<float>* data);
    /** LOG_SCALE resamples as dataToLogScale, MEL as dataToMel; other types leave data alone. */
    void applyScale(Type type, std::vector<float>* data, float minValue, float maxValue);

private:
    FilterBank* getFilterBank(FilterBankType type);

    std::array<std::unique_ptr<FilterBank>, NUM_FILTER_BANKS> filterBanks;

    // Copy of the input while a resampling helper overwrites it.
    std::vector<float> scratch;
};
