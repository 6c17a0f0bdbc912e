#pragma once

#include <complex>
#include <vector>

class ParamSmoother;

/** Stateless helpers on sample buffers, spectra and decibel values.
    Output vectors passed by pointer are resized where documented, otherwise written in place. */
class Utils
{
public:
    static void fillZero(std::vector<float>* buf);
    static void fillValue(std::vector<float>* buf, float value);
    static void multValue(std::vector<float>* buf, float factor);

    /** 20·log10(|amp|); 0 gives -infinity. */
    static float ampToDB(float amp);
    static float DBToAmp(float dB);

    /** Maps |amps[i]| in dB linearly from [minDB, maxDB] to [0, 1], unclamped; near-zero gives 0. */
    static void normalizedYTodB(const std::vector<float>& amps, float minDB, float maxDB,
                                std::vector<float>* out);
    static float normalizedYTodBInv(float y, float minDB, float maxDB);

    /** Nearest power of two; a tie goes to the larger. n >= 1. */
    static int nearestPowerOfTwo(int n);

    /** Steps the smoother once per sample and multiplies that sample by its new value.
        out must hold at least in.size() samples; in and out may alias. */
    static void applyGain(const std::vector<float>& in, std::vector<float>* out,
                          ParamSmoother* smoother);

    static void addBuffers(std::vector<float>* out, const std::vector<float>& a,
                           const std::vector<float>& b);
    static void complexToMagn(std::vector<float>* magns,
                              const std::vector<std::complex<float>>& spectrum);
    /** |spectrum[i]| for n bins, as std::abs gives it. */
    static void complexToMagn(const std::complex<float>* spectrum, float* magns, int n);

    /** Removes count elements of buf seen as a ring, the last removed at index, keeping order. */
    static void removeValuesCyclic(std::vector<float>* buf, int index, int count);
    static void insertValues(std::vector<float>* buf, int index, int count, float value);

    /** Replaces NaN and infinities by 0; returns how many were replaced. */
    static int replaceNonFinite(float* samples, int numSamples);
};
