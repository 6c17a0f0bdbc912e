/*
 * Converts between amplitude and decibels through natural logarithm and exponential.
 */
#include "Decibels.h"

#include <cmath>

float ampToDB(float amp)
{
    return (float)((double)std::log(std::fabs(amp)) * 8.685889638065037);
}

float DBToAmp(float dB)
{
    return std::exp(dB * 0.115129255f);
}
