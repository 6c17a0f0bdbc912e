#pragma once

/** What the separation's frame work asks of each block when a host streams: the engines' step
    costs (MultiOutOverlapAdd's work units, a transform of n points counting n), counted while
    stereo processors run on silence exactly as the plug-in prepares them (spread, one lane per
    channel). Deterministic: the steps a block runs depend on the stream position and the block
    length only. */
/** The rates hosts run at, from the lowest the plug-in takes to the highest. */
inline constexpr double kBlockWorkRates[] = {8000.0,   11025.0,  16000.0, 22050.0, 32000.0,
                                             44100.0,  48000.0,  88200.0, 96000.0, 176400.0,
                                             192000.0, 352800.0, 384000.0};

struct BlockWork
{
    long long largestStep = 0;
    double meanPerBlock = 0.0;
    long long largestBlock = 0;
};

/** numInstances stereo instances side by side, instance i at shift frac(i * golden ratio), as
    the engine draws them; blocks of blockLength samples. */
BlockWork measureBlockWork(double sampleRate, int blockLength, int numInstances = 1);
