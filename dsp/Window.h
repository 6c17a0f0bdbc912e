#pragma once

#include <vector>

class Window
{
public:
    /** Overwrites the vector with the symmetric Hann window of its current size. */
    static void makeWindowHann(std::vector<float>* window);

    /** Hann analysis and synthesis windows of fftSize values, both scaled so that the
        synthesis windows overlapped at fftSize / overlap peak at 1. */
    static void makeOverlapAddWindows(int fftSize, int overlap, std::vector<float>* analysis,
                                      std::vector<float>* synthesis);
};
