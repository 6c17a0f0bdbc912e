/*
 * Builds symmetric Hann windows and an analysis/synthesis pair scaled by the peak of the
 * overlapped synthesis sum.
 */
#include "Window.h"

#include "SampleBuffers.h"

#include <algorithm>
#include <cmath>

void Window::makeWindowHann(std::vector<float>* window)
{
    const size_t n = window->size();
    if (n == 0)
        return;
    // One point would make the formula below divide 0 by 0, so it is set directly.
    if (n == 1)
    {
        (*window)[0] = 0.0f;
        return;
    }
    for (size_t j = 0; j < n; ++j)
        (*window)[j] = (float)(0.5 * (1.0 - std::cos(2.0 * M_PI * (double)j / (double)(n - 1))));
}

void Window::makeOverlapAddWindows(int fftSize, int overlap, std::vector<float>* analysis,
                                   std::vector<float>* synthesis)
{
    analysis->resize((size_t)fftSize);
    synthesis->resize((size_t)fftSize);
    makeWindowHann(analysis);
    makeWindowHann(synthesis);

    const int hop = (overlap > 0) ? fftSize / overlap : 0;
    std::vector<float> sum((size_t)fftSize, 0.0f);
    // Each copy shifts by i · hop, wrapped: for fftSize 4 and overlap 2, the window 0, 0.75, 0.75,
    // 0 sums to 0.75 everywhere, so both windows scale by 4/3.
    for (int i = 0; i < overlap; ++i)
        for (int k = 0; k < fftSize; ++k)
            sum[(size_t)((k + i * hop) % fftSize)] += (*synthesis)[(size_t)k];

    const float m = sum.empty() ? 0.0f : *std::max_element(sum.begin(), sum.end());
    const float scale = 1.0f / m;
    SampleBuffers::multValue(analysis, scale);
    SampleBuffers::multValue(synthesis, scale);
}
