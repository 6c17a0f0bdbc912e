#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class FilterBank;

/** The display's scales: positions over [0, 1] from linear values (NORMALIZED), amplitudes (DB)
    and frequencies (the LOG warp), per value and in place on vectors, plus resampling of linear
    spectra onto a scale. Conversions are pure; an object is not safe for concurrent use (its
    filter-bank cache). */
class Scale
{
public:
    enum Type : int32_t
    {
        LINEAR = 0,
        NORMALIZED,
        DB,
        LOG
    };

    enum FilterBankType : int32_t
    {
        FILTER_BANK_NONE = -1,
        FILTER_BANK_LINEAR = 0,
        FILTER_BANK_LOG,
        NUM_FILTER_BANKS
    };

    Scale();
    virtual ~Scale();

    /** One value; x is a normalized position over [minValue, maxValue] except for DB, which takes
        an amplitude. Divides by the range unguarded. Unknown types pass x through. */
    static float applyScale(Type type, float x, float minValue, float maxValue);
    /** The position or amplitude whose applyScale is y. */
    static float applyScaleInv(Type type, float y, float minValue, float maxValue);

    /** In place on every element; a range of 1e-15 or less gives zeros instead of infinities. */
    static void applyScaleForEach(Type type, std::vector<float>* values, float minValue,
                                  float maxValue);

    static FilterBankType typeToFilterBankType(Type type);
    static Type filterBankTypeToType(FilterBankType type);

    /** Resamples linear bins (0 Hz … sampleRate / 2) onto numFilters points evenly spaced on the
        scale. The filter bank of each type is built on first use and kept. A type outside the
        table gives numFilters zeros. */
    void applyScaleFilterBank(FilterBankType type, std::vector<float>* result,
                              const std::vector<float>& magns, float sampleRate, int numFilters);

    static float valueToNormalized(float x, float minValue, float maxValue);
    static float valueToNormalizedInv(float y, float minValue, float maxValue);
    static float normalizedToDB(float x, float minDB, float maxDB);
    static float normalizedToDBInv(float y, float minDB, float maxDB);
    static float normalizedToLog(float x, float minValue, float maxValue);
    static float normalizedToLogInv(float y, float minValue, float maxValue);

private:
    FilterBank* getFilterBank(FilterBankType type);

    std::array<std::unique_ptr<FilterBank>, NUM_FILTER_BANKS> filterBanks;
};
