#pragma once

#include <functional>
#include <vector>

typedef struct soxr* soxr_t;

/** SoX's resampler at its very high quality, over interleaved float frames fed in pieces: the
    one converter of rates, for encoders that refuse a rate and for the app's playback. */
class Resampler
{
public:
    /** Throws std::runtime_error with libsoxr's reason. */
    Resampler(double fromRate, double toRate, int numChannels);
    ~Resampler();

    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    /** Receives converted frames, interleaved, in pieces. */
    using Output = std::function<void(float* frames, int numFrames)>;

    /** Converts numFrames frames; none (numFrames 0) ends the signal, and the resampler gives
        what its filter held back. Returns libsoxr's reason when it fails, else nullptr. */
    const char* process(const float* frames, int numFrames, const Output& output);

    /** A whole planar signal at toRate, one vector per channel, as long as the input lasts
        (rounded to the nearest frame). Throws std::runtime_error. */
    static std::vector<std::vector<float>> resample(const std::vector<const float*>& channels,
                                                    int numFrames, double fromRate, double toRate);

private:
    soxr_t soxr = nullptr;
    int numChannels;
    double outPerIn;
    std::vector<float> converted;
};
