// The block path driven by fuzzer-chosen block lengths, parameter storms, re-preparations and
// non-finite samples: never a crash, the output always finite, and bypassed output always the
// input exactly getLatency() samples late.
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>

namespace
{
// Low rates come up more often: their short latency lets the bypass check run within a case.
const double kRates[] = {8000.0,  8000.0,  11025.0, 16000.0,  22050.0, 44100.0,
                         48000.0, 88200.0, 96000.0, 192000.0, 384000.0};

// Aborting makes the fuzzer record the input as a failure whenever a property does not hold.
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept for the whole run: tearing JUCE down during static destruction is not supported.
    static auto* platform = new juce::ScopedJuceInitialiser_GUI();
    (void)platform;
    FuzzedDataProvider fuzz(data, size);

    const int channels = fuzz.ConsumeBool() ? 2 : 1;
    XQZEVAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    // The processor must accept a plain mono or stereo layout; a refusal counts as a failure.
    check(processor.setBusesLayout(layout));

    auto& params = processor.getParameters();
    juce::AudioBuffer<float> buffer(channels, 1);
    juce::MidiBuffer midi;

    // Input history, cleaned of non-finite samples, for the bypass check.
    std::vector<std::deque<float>> history((size_t)channels);
    // Samples fed since the last prepare. The bypass check starts only once this reaches the
    // latency.
    long fedSincePrepare = 0;
    int latency = 0;

    auto prepare = [&] {
        const double rate = fuzz.PickValueInArray(kRates);
        processor.prepareToPlay(rate, fuzz.ConsumeIntegralInRange<int>(1, 4096));
        latency = processor.getLatency();
        // The latency must be positive and must match what the processor reports to the host.
        check(latency > 0 && latency == processor.getLatencySamples());
        fedSincePrepare = 0;
    };
    prepare();

    long total = 0;
    // Each case stops when the bytes run out or after 32768 samples.
    while (fuzz.remaining_bytes() > 0 && total < (1 << 15))
    {
        // Value 0 re-prepares (one in eight), 1 and 2 set a parameter (two in eight), and 3 to 7
        // run a block (five in eight).
        switch (fuzz.ConsumeIntegralInRange<int>(0, 7))
        {
        case 0:
            prepare();
            break;
        case 1:
        case 2:
            params[fuzz.ConsumeIntegralInRange<int>(0, params.size() - 1)]->setValueNotifyingHost(
                fuzz.ConsumeProbability<float>());
            break;
        default:
        {
            // Half of the blocks are short, 1 to 64 samples; the rest go up to 16384.
            const int n = fuzz.ConsumeBool() ? fuzz.ConsumeIntegralInRange<int>(1, 64)
                                             : fuzz.ConsumeIntegralInRange<int>(1, 16384);
            const bool bypassed = fuzz.ConsumeIntegralInRange<int>(0, 3) == 0;
            // 0 means all samples finite, 1 means NaN, 2 means +inf and 3 means −inf.
            const int nonFinite = fuzz.ConsumeIntegralInRange<int>(0, 3);
            buffer.setSize(channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    // A quiet sine per channel, with a 0.9 click every 4410 samples.
                    float v = 0.3f * std::sin(0.01f * (float)(total + i) * (float)(ch + 1)) +
                              ((total + i) % 4410 == 0 ? 0.9f : 0.0f);
                    // Corrupts each index where i·7 + ch is a multiple of nonFinite·13. With
                    // nonFinite 2, channel 0 gets NaN-free infinities at i = 0, 26, 52 and so on.
                    if (nonFinite > 0 && (i * 7 + ch) % (nonFinite * 13) == 0)
                        v = nonFinite == 1 ? std::numeric_limits<float>::quiet_NaN()
                                           : (nonFinite == 2 ? INFINITY : -INFINITY);
                    buffer.setSample(ch, i, v);
                    // Non-finite inputs are kept as 0, so the check expects bypassed output to be
                    // 0 there.
                    history[(size_t)ch].push_back(std::isfinite(v) ? v : 0.0f);
                }

            if (bypassed)
                processor.processBlockBypassed(buffer, midi);
            else
                processor.processBlock(buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
            {
                auto& h = history[(size_t)ch];
                for (int i = 0; i < n; ++i)
                {
                    const float out = buffer.getSample(ch, i);
                    check(std::isfinite(out));
                    // For example, with 1000 samples in h and a block of 100, the first sample of
                    // the block sits at index 900.
                    const long age = (long)h.size() - n + i; // index of this sample's input
                    if (bypassed && fedSincePrepare + i >= latency)
                        check(out == (age - latency >= 0 ? h[(size_t)(age - latency)] : 0.0f));
                }
                // 20000 samples beyond the latency is more than the longest block, so one block's
                // look-back never reaches past the trimmed front.
                while ((long)h.size() > latency + 20000)
                    h.pop_front();
            }
            fedSincePrepare += n;
            total += n;
            break;
        }
        }
    }
    return 0;
}
