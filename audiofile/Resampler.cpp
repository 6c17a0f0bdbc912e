/*
 * Wraps libsoxr at very high quality over interleaved 32-bit floats. process() feeds input in
 * pieces and hands each batch of output to a callback. resample() uses it for a whole planar
 * signal, calling it once with the data and once with nothing to flush the filter.
 */
#include "Resampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

Resampler::Resampler(double fromRate, double toRate, int channels)
    : numChannels(channels), outPerIn(toRate / fromRate)
{
    soxr_error_t error = nullptr;
    const auto samples = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr = soxr_create(fromRate, toRate, (unsigned)channels, &error, &samples, &quality, nullptr);
    if (soxr == nullptr)
        throw std::runtime_error(error != nullptr ? error : "libsoxr failed");
}

Resampler::~Resampler()
{
    if (soxr != nullptr)
        soxr_delete(soxr);
}

const char* Resampler::process(const float* frames, int numFrames, const Output& output)
{
    // Output room is what the input should yield plus 1024 frames: 1000 frames from 44100 to 48000
    // Hz give 1088 + 1024 = 2112.
    const size_t room = (size_t)((double)numFrames * outPerIn) + 1024;
    converted.resize(room * (size_t)numChannels);
    for (size_t offset = 0;;)
    {
        size_t used = 0, made = 0;
        // A null input tells libsoxr that the signal has ended.
        const float* in = numFrames > 0 ? frames + offset * (size_t)numChannels : nullptr;
        if (const soxr_error_t error = soxr_process(soxr, in, (size_t)numFrames - offset, &used,
                                                    converted.data(), room, &made))
            return error;
        offset += used;
        if (made > 0)
            output(converted.data(), (int)made);
        // A full buffer may mean more output is waiting, so the loop goes on. Otherwise it stops
        // once all input is consumed, or, when flushing, once nothing more comes out.
        if (made < room && (numFrames == 0 ? made == 0 : offset >= (size_t)numFrames))
            return nullptr;
    }
}

std::vector<std::vector<float>> Resampler::resample(const std::vector<const float*>& channels,
                                                    int numFrames, double fromRate, double toRate)
{
    const size_t n = channels.size();
    // 44100 frames from 44100 to 48000 Hz give 48000 output frames; output beyond that is dropped,
    // and any shortfall stays silent.
    const auto outFrames = (size_t)std::llround((double)numFrames * toRate / fromRate);
    std::vector<std::vector<float>> result(n, std::vector<float>(outFrames, 0.0f));
    // With no channels there is nothing to resample, and the result is empty.
    if (n == 0)
        return result;

    std::vector<float> interleaved((size_t)numFrames * n);
    for (size_t i = 0; i < (size_t)numFrames; ++i)
        for (size_t ch = 0; ch < n; ++ch)
            interleaved[i * n + ch] = channels[ch][i];

    Resampler resampler(fromRate, toRate, (int)n);
    size_t produced = 0;
    const Output keep = [&](float* frames, int made)
    {
        for (size_t i = 0; i < (size_t)made && produced < outFrames; ++i, ++produced)
            for (size_t ch = 0; ch < n; ++ch)
                result[ch][produced] = frames[i * n + ch];
    };
    // The filter's delay comes out only when the resampler is told the input has ended.
    for (const int frames : {numFrames, 0})
        if (const char* error = resampler.process(interleaved.data(), frames, keep))
            throw std::runtime_error(std::string("resampling: ") + error);
    return result;
}
