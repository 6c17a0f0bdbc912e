#include "OfflineRenderer.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

// The renderer's loop as a library: what the command line, the Python module and the batch
// build on, driven here by sources and sinks of the tests' own.

namespace
{
using Channels = std::vector<std::vector<float>>;
/** The output, then the sines, transients and noise. */
using Rendered = std::array<Channels, 4>;

/** How many frames the source hands over at its call'th call, when asked for up to asked. */
using ReadLength = std::function<int(int call, int asked)>;

struct Run
{
    Rendered parts;
    int calls = 0;            // source calls, the one that said 0 included
    int callsAfterTheEnd = 0; // calls after the source had said 0
    juce::int64 framesRead = 0;
};

Run render(const OfflineRenderer::Settings& settings, const Channels& input,
           const ReadLength& readLength)
{
    Run run;
    for (auto& part : run.parts)
        part.assign(input.size(), {});
    auto append = [&](Channels& to, const float* const* channels, int numFrames)
    {
        for (size_t ch = 0; ch < input.size(); ++ch)
            to[ch].insert(to[ch].end(), channels[ch], channels[ch] + numFrames);
    };
    size_t position = 0;
    bool ended = false;
    OfflineRenderer renderer(settings);
    renderer.run(
        [&](float* const* channels, int numFrames)
        {
            const int call = run.calls++;
            run.callsAfterTheEnd += ended ? 1 : 0;
            const int left = (int)(input[0].size() - position);
            const int n = std::min({readLength(call, numFrames), numFrames, left});
            for (size_t ch = 0; ch < input.size(); ++ch)
                std::copy_n(input[ch].data() + position, n, channels[ch]);
            position += (size_t)n;
            ended = ended || n == 0;
            return n;
        },
        {[&](const float* const* channels, int numFrames)
         { append(run.parts[0], channels, numFrames); },
         [&](Part part, const float* const* channels, int numFrames)
         { append(run.parts[(size_t)index(part) + 1], channels, numFrames); }});
    run.framesRead = renderer.getFramesRead();
    return run;
}

Channels stereoInput(int frames)
{
    return {signals::noise(frames, 31, 0.2f), signals::noise(frames, 32, 0.2f)};
}
} // namespace

// However the source hands its frames over, the processor sees the same blocks: one frame at a
// time, odd counts and whole requests give the same output and stems to the bit.
TEST(OfflineRenderer, ShortReadsGiveTheSameOutputAsWholeBlocks)
{
    struct Case
    {
        const char* what;
        ReadLength readLength;
    };
    const Case cases[] = {
        {"one frame", [](int, int) { return 1; }},
        {"odd counts", [](int call, int) { return 1 + 2 * (call % 7) * 311; }},
        {"a frame, then the rest asked for",
         [](int call, int asked) { return call % 2 == 0 ? 1 : asked; }},
    };
    for (const int threads : {1, 2})
    {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        OfflineRenderer::Settings settings;
        settings.numChannels = 2;
        settings.stems = true;
        settings.threads = threads;
        // Longer than a chunk of the renderer's, and not a whole number of blocks.
        const auto input = stereoInput(80001);
        const auto whole = render(settings, input, [](int, int asked) { return asked; });
        for (size_t part = 0; part < 4; ++part)
            ASSERT_EQ(whole.parts[part][1].size(), input[0].size()) << "part " << part;

        for (const auto& c : cases)
        {
            const auto run = render(settings, input, c.readLength);
            EXPECT_EQ(run.framesRead, (juce::int64)input[0].size()) << c.what;
            for (size_t part = 0; part < 4; ++part)
                EXPECT_TRUE(run.parts[part] == whole.parts[part]) << c.what << ", part " << part;
        }
    }
}

// A source that says 0 has ended, wherever that is: the output is the render of what it gave,
// as long as that, and it is not asked again.
TEST(OfflineRenderer, ASourceThatEndsEarlyGivesTheRenderOfWhatItGave)
{
    OfflineRenderer::Settings settings;
    settings.numChannels = 2;
    settings.stems = true;
    const auto input = stereoInput(60000);
    const int given = 12345;
    const Channels head{std::vector<float>(input[0].begin(), input[0].begin() + given),
                        std::vector<float>(input[1].begin(), input[1].begin() + given)};
    const auto expected = render(settings, head, [](int, int asked) { return asked; });

    // 777 frames a call until "given", then 0.
    const auto run = render(settings, input,
                            [&](int call, int asked) {
                                return std::min({asked, 777, std::max(0, given - call * 777)});
                            });
    EXPECT_EQ(run.framesRead, given);
    EXPECT_EQ(run.callsAfterTheEnd, 0);
    for (size_t part = 0; part < 4; ++part)
        EXPECT_TRUE(run.parts[part] == expected.parts[part]) << "part " << part;

    // Nothing at all: nothing comes out, and nothing fails.
    const auto empty = render(settings, input, [](int, int) { return 0; });
    EXPECT_EQ(empty.framesRead, 0);
    EXPECT_EQ(empty.calls, 1);
    for (const auto& part : empty.parts)
        EXPECT_TRUE(part[0].empty() && part[1].empty());
}

// What the source or the sink throws on the helper thread reaches the caller of run(): the
// render stops, both threads come back and the renderer can be destroyed.
TEST(OfflineRenderer, AThrowOnTheHelperThreadReachesTheCaller)
{
    enum class Thrower
    {
        source,
        sink
    };
    for (const auto thrower : {Thrower::sink, Thrower::source})
    {
        SCOPED_TRACE(thrower == Thrower::sink ? "sink" : "source");
        OfflineRenderer::Settings settings;
        settings.numChannels = 2;
        settings.stems = true;
        settings.threads = 2;
        const auto caller = std::this_thread::get_id();
        const int total = 44100 * 20;
        const auto input = stereoInput(total);
        std::atomic<bool> thrown{false};
        auto throwOnHelper = [&]
        {
            if (std::this_thread::get_id() != caller && !thrown.exchange(true))
                throw std::runtime_error("disk gone");
        };

        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::string caught;
        std::thread render(
            [&]
            {
                std::string what = "nothing";
                try
                {
                    OfflineRenderer renderer(settings);
                    const auto renderCaller = std::this_thread::get_id();
                    int position = 0;
                    renderer.run(
                        [&](float* const* channels, int numFrames)
                        {
                            if (thrower == Thrower::source)
                                throwOnHelper();
                            // Reading slowly on the calling thread leaves the rest to the helper.
                            if (std::this_thread::get_id() == renderCaller)
                                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                            const int n = std::min(numFrames, total - position);
                            for (int ch = 0; ch < 2; ++ch)
                                std::copy_n(input[(size_t)ch].data() + position, n, channels[ch]);
                            position += n;
                            return n;
                        },
                        {[&](const float* const*, int)
                         {
                             if (thrower == Thrower::sink)
                                 throwOnHelper();
                         },
                         [](Part, const float* const*, int) {}});
                }
                catch (const std::runtime_error& e)
                {
                    what = e.what();
                }
                std::lock_guard<std::mutex> lock(mutex);
                caught = what;
                done = true;
                finished.notify_one();
            });
        // The bound only turns a hang into a failure; nothing is timed.
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::minutes(2), [&] { return done; }))
        {
            std::fprintf(stderr, "run() did not return after a throw on the helper thread\n");
            std::_Exit(1);
        }
        lock.unlock();
        render.join();
        ASSERT_TRUE(thrown.load()) << "the helper never called it";
        EXPECT_EQ(caught, "disk gone");
    }
}

// The studio separation through the renderer: its stems line up with the input sample for
// sample (they add up to it), and neither the thread count nor the reads change a bit.
TEST(OfflineRenderer, StudioStemsAddUpToTheInputOnEveryThreadCount)
{
    OfflineRenderer::Settings settings;
    settings.numChannels = 2;
    settings.stems = true;
    settings.separation = XQZEVEngine::Separation::studio;
    const auto input = stereoInput(3 * 44100 + 17);
    const auto whole = render(settings, input, [](int, int asked) { return asked; });
    for (size_t ch = 0; ch < 2; ++ch)
    {
        float worst = 0.0f;
        for (size_t t = 0; t < input[ch].size(); ++t)
        {
            const float sum =
                (whole.parts[2][ch][t] + whole.parts[1][ch][t]) + whole.parts[3][ch][t];
            worst = std::max(worst, std::abs(sum - input[ch][t]));
        }
        EXPECT_LT(worst, 1e-5f) << "channel " << ch;
    }

    settings.threads = 2;
    const auto parallel =
        render(settings, input, [](int call, int) { return 1 + (call * 389) % 5000; });
    for (size_t part = 0; part < 4; ++part)
        EXPECT_TRUE(parallel.parts[part] == whole.parts[part]) << "part " << part;
}
