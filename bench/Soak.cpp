// A long offline run of one stereo processor with random automation: memory must stay flat,
// the output finite, and a click near the start and one near the end must come out exactly
// getLatency() samples later. Not part of CI: run it by hand, e.g. `xqzev_soak 60 48000`.
#include "PageArena.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <random>

namespace
{
// Adds the bytes PageArena holds to the heap's in-use figure, so arena memory also counts toward
// the flatness check.
size_t heapInUse()
{
    return mallinfo2().uordblks + PageArena::getBytesHeldByAll();
}

// Sets each parameter back to its default through the host-notifying setter, the same route the
// automation below uses.
void setDefaults(juce::AudioProcessor& p)
{
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost(param->getDefaultValue());
}
} // namespace

int main(int argc, char* argv[])
{
    // Missing arguments default to 60 minutes at 48 kHz. atof gives 0 for text that is not a
    // number, and the range check then rejects it.
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const double rate = argc > 2 ? std::atof(argv[2]) : 48000.0;
    // The clicks need about 10 s of audio around them.
    if (argc > 3 || !(minutes >= 0.25 && minutes <= 24 * 60) || !(rate >= 8000 && rate <= 384000))
    {
        std::fprintf(stderr, "usage: xqzev_soak [MINUTES 0.25..1440] [RATE 8000..384000]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const int block = 512;
    // Example: 60 minutes at 48000 Hz gives 172,800,000 samples.
    const auto total = (juce::int64)(minutes * 60.0 * rate);

    XQZEVAudioProcessor p;
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    // The stereo layout is set before prepareToPlay, so the processor is prepared with it.
    p.setBusesLayout(stereo);
    p.prepareToPlay(rate, block);
    const int latency = p.getLatency();

    // Clicks where the automation rests at the defaults, with time to settle around them.
    const juce::int64 quietSpan = (juce::int64)(rate * 4.0) + latency;
    // The first click, at 3 s, lies inside the opening quiet span of 4 s plus the latency. The
    // second lands 2 s into the closing span. At 48 kHz with latency L that is samples 144000 and
    // total − 96000 − L.
    const juce::int64 clicks[2] = {(juce::int64)(rate * 3.0), total - quietSpan + (juce::int64)(rate * 2.0)};
    // -1 means no peak was seen near the expected place; the offset check then fails.
    juce::int64 found[2] = {-1, -1};
    float peak[2] = {0.0f, 0.0f};

    // A fixed seed makes each soak replay the same automation and noise.
    std::mt19937 rng(7);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto& params = p.getParameters();

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const size_t heapAtStart = heapInUse();
    size_t heapMin = heapAtStart, heapMax = heapAtStart;
    juce::int64 nonFinite = 0;
    double phase = 0.0;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 pos = 0; pos < total; pos += block)
    {
        // Both ends of the run hold every parameter at its default, so each click is processed
        // under the same settings.
        const bool quiet = pos < quietSpan || pos >= total - quietSpan;
        if (quiet)
            setDefaults(p);
        else if (rng() % 40 == 0)
            params[(int)(rng() % (unsigned)params.size())]->setValueNotifyingHost(unit(rng));

        for (int i = 0; i < block; ++i)
        {
            phase += 2.0 * M_PI * 440.0 / rate;
            const float tone = 0.01f * (float)std::sin(phase);
            for (int ch = 0; ch < 2; ++ch)
            {
                // The tone is shared by both channels, but each channel gets its own noise.
                float v = tone + 0.002f * gauss(rng);
                // A click is one sample raised by 1.0, far above the 0.01 tone and the noise.
                for (auto c : clicks)
                    if (pos + i == c)
                        v += 1.0f;
                buffer.setSample(ch, i, v);
            }
        }

        p.processBlock(buffer, midi);

        for (int i = 0; i < block; ++i)
        {
            // Both channels are checked for non-finite samples, but only channel 0 is searched for
            // the clicks.
            const float v = buffer.getSample(0, i);
            if (!std::isfinite(v) || !std::isfinite(buffer.getSample(1, i)))
                ++nonFinite;
            // Within half a second of where a click should appear, the largest absolute sample is
            // taken as that click. Because the comparison is strict, an equal peak found later
            // does not replace it.
            for (int k = 0; k < 2; ++k)
                if (std::abs(pos + i - (clicks[k] + latency)) < (juce::int64)rate / 2 &&
                    std::fabs(v) > peak[k])
                {
                    peak[k] = std::fabs(v);
                    found[k] = pos + i;
                }
        }

        // The heap is sampled every 4096 blocks, including the first. With 512-sample blocks at 48
        // kHz that is about every 43.7 s.
        if ((pos / block) % 4096 == 0)
        {
            heapMin = std::min(heapMin, heapInUse());
            heapMax = std::max(heapMax, heapInUse());
        }
    }

    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::printf("soak: %.1f min of stereo audio at %.0f Hz in %.1f s (%.1fx real time)\n",
                minutes, rate, seconds, minutes * 60.0 / seconds);
    std::printf("heap in use: start %.2f MB, min %.2f MB, max %.2f MB\n",
                (double)heapAtStart / 1e6, (double)heapMin / 1e6, (double)heapMax / 1e6);
    std::printf("non-finite output samples: %lld\n", (long long)nonFinite);
    // Passing needs no non-finite samples and a heap swing of under 1 MB across the samples taken.
    bool ok = nonFinite == 0 && heapMax - heapMin < 1000000;
    for (int k = 0; k < 2; ++k)
    {
        const long long offset = (long long)(found[k] - clicks[k]);
        std::printf("click %d at %lld came out %lld samples later (latency %d)\n", k,
                    (long long)clicks[k], offset, latency);
        // Each click must come out exactly latency samples late; a peak anywhere else in its
        // window fails the run.
        ok = ok && offset == latency;
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
