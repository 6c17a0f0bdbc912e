#pragma once

#include <cstddef>
#include <vector>

/** A read-only view of samples someone else owns: a pointer and a length, nothing copied.
    Valid as long as the owner leaves the samples where they are. */
class SampleSpan
{
public:
    constexpr SampleSpan() = default;
    constexpr SampleSpan(const float* samples, std::size_t numSamples)
        : samples(samples), numSamples(numSamples)
    {
    }
    /** Views the vector's samples, so that vectors pass where spans are taken. */
    template <typename Allocator>
    SampleSpan(const std::vector<float, Allocator>& v) : samples(v.data()), numSamples(v.size())
    {
    }

    constexpr const float* data() const { return samples; }
    constexpr std::size_t size() const { return numSamples; }
    constexpr bool empty() const { return numSamples == 0; }

    constexpr const float* begin() const { return samples; }
    constexpr const float* end() const { return samples + numSamples; }
    constexpr float operator[](std::size_t i) const { return samples[i]; }

private:
    const float* samples = nullptr;
    std::size_t numSamples = 0;
};
