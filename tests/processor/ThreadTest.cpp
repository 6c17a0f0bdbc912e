#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The threads a host and the editor bring: the audio thread processing, the message thread
// polling the display and swapping the sample-rate listener, and automation from a third.
// Under ThreadSanitizer this shows that the only shared state is properly guarded.
TEST(Threads, AudioDisplayListenerAndAutomationRunTogether)
{
    auto p = fixture::makeProcessor(2);
    p->setDisplayActive(true);
    p->prepareToPlay(44100.0, 256);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        int n = 0;
        while (!stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(c, i, 0.1f * std::sin(0.05f * (float)(n * 256 + i)));
            if (n % 7 == 3)
                p->processBlockBypassed(buffer, midi);
            else
                p->processBlock(buffer, midi);
            ++n;
            blocks.store(n);
        }
    });

    std::thread automation([&] {
        const char* ids[] = {"sinesMix", "muteNoise", "soloSines", "wetFreq", "wetGain"};
        for (int i = 0; !stop.load(); ++i)
        {
            auto* param = p->getParameterState().getParameter(ids[i % 5]);
            param->setValueNotifyingHost((float)(i % 10) / 9.0f);
        }
    });

    PerPart<std::vector<float>> parts;
    std::vector<float> out;
    int fetched = 0;
    std::atomic<int> heard{0};
    while (blocks.load() < 300)
    {
        if (p->getDisplaySpectra(&parts, &out))
        {
            // Empty until the analysers have taken their first frame.
            fetched += out.empty() ? 0 : 1;
            for (const auto* v : {&parts[Part::noise], &parts[Part::sines], &out})
                EXPECT_TRUE(v->empty() || v->size() == 1025u);
        }
        p->setSampleRateChangeListener([&](double, int) { ++heard; });
        p->setSampleRateChangeListener({});
        // The editor closing and opening again now and then.
        if (blocks.load() % 50 == 25)
        {
            p->setDisplayActive(false);
            p->setDisplayActive(true);
        }
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    automation.join();
    EXPECT_GT(fetched, 0);
    EXPECT_EQ(heard.load(), 0); // nobody prepared while the listener was set
}
