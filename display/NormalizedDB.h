#pragma once

#include <vector>

/** The display's decibel axis: amplitudes to positions in [0, 1] over [minDB, maxDB] and back. */

/** Maps |amps[i]| in dB linearly from [minDB, maxDB] to [0, 1], unclamped; near-zero gives 0. */
void normalizedYTodB(const std::vector<float>& amps, float minDB, float maxDB,
                     std::vector<float>* out);
float normalizedYTodBInv(float y, float minDB, float maxDB);
