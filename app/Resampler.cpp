/*
 * Resamples a whole planar float buffer in one pass. The output is sized to the rounded length
 * ratio, and a soxr resampler is set up for split 32-bit float channels. The loop then feeds the
 * input and drains the output until that length is filled or the flushed resampler gives nothing
 * more.
 */
#include "Resampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <vector>

juce::AudioBuffer<float> Resampler::resample(const juce::AudioBuffer<float>& input, double fromRate,
                                             double toRate)
{
    if (fromRate == toRate)
        return input;

    const int numChannels = input.getNumChannels();
    const auto inFrames = (size_t)input.getNumSamples();
    // For example, 1000 frames from 44100 to 48000 Hz give llround(1088.43) = 1088 output frames.
    const auto outFrames = (size_t)std::llround((double)inFrames * toRate / fromRate);
    juce::AudioBuffer<float> output(numChannels, (int)outFrames);
    // Cleared so that frames the resampler never fills stay silent.
    output.clear();

    // Split channels: our buffers are planar.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    soxr_t soxr =
        soxr_create(fromRate, toRate, (unsigned)numChannels, &error, &io, &quality, nullptr);
    if (error != nullptr)
        throw std::runtime_error(std::string("resampling: ") + error);

    std::vector<const float*> in((size_t)numChannels);
    std::vector<float*> out((size_t)numChannels);
    size_t consumed = 0, produced = 0;
    // The resampler holds back its filter's delay until it is told the input has ended.
    while (produced < outFrames)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            in[(size_t)ch] = input.getReadPointer(ch) + consumed;
            out[(size_t)ch] = output.getWritePointer(ch) + produced;
        }
        // Once all input is consumed, a null input with zero length tells soxr the input has
        // ended, and it flushes what it holds back.
        const bool ended = consumed >= inFrames;
        size_t used = 0, made = 0;
        error = soxr_process(soxr, ended ? nullptr : in.data(), ended ? 0 : inFrames - consumed,
                             &used, out.data(), outFrames - produced, &made);
        if (error != nullptr)
        {
            soxr_delete(soxr);
            throw std::runtime_error(std::string("resampling: ") + error);
        }
        consumed += used;
        produced += made;
        // A flush that yields nothing ends the loop even short of outFrames, leaving the cleared
        // tail.
        if (ended && made == 0)
            break;
    }
    soxr_delete(soxr);
    return output;
}
