/*
 * Turns amplitudes into positions on a decibel axis and positions back into amplitudes.
 */
#include "NormalizedDB.h"

#include "Decibels.h"

#include <cmath>

void normalizedYTodB(const std::vector<float>& amps, float minDB, float maxDB,
                     std::vector<float>* out)
{
    out->resize(amps.size());
    const float r = 1.0f / (maxDB - minDB);
    for (size_t i = 0; i < amps.size(); ++i)
    {
        // Magnitudes below 1e-15 skip ampToDB and map to 0, the position of minDB.
        const float a = std::fabs(amps[i]);
        (*out)[i] = ((double)a < 1e-15) ? (minDB - minDB) * r : (ampToDB(a) - minDB) * r;
    }
}

float normalizedYTodBInv(float y, float minDB, float maxDB)
{
    return std::exp(0.115129255f * ((maxDB - minDB) * y + minDB));
}
