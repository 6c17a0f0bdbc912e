#include "AllocationCounter.h"
#include "AppTestSupport.h"
#include "AudioFileLoader.h"
#include "PlaybackEngine.h"

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

/** An engine with its own processor, prepared as a device would prepare it, and a file loaded. */
struct Player
{
    explicit Player(const juce::File& file, bool userSettings = false, bool bypassed = false)
    {
        if (userSettings)
            useSettingsOfAUser(processor);
        engine.setBypassed(bypassed);
        engine.prepare(kRate, kBlock);
        audio = AudioFileLoader::decode(file, kRate);
        engine.setAudio(audio, 0);
    }

    /** numSamples of output, in device blocks of at most kBlock; stereo. */
    juce::AudioBuffer<float> run(int numSamples)
    {
        juce::AudioBuffer<float> out(2, numSamples);
        for (int done = 0; done < numSamples; done += kBlock)
        {
            const int n = std::min(kBlock, numSamples - done);
            float* channels[2] = {out.getWritePointer(0) + done, out.getWritePointer(1) + done};
            engine.process(nullptr, 0, channels, 2, n);
        }
        return out;
    }

    XQZEVAudioProcessor processor;
    PlaybackEngine engine{processor};
    std::shared_ptr<const LoadedAudio> audio;
};

/** The latency xqzev-render runs with: whole frames, no spreading. */
int rendererLatency()
{
    XQZEVAudioProcessor p;
    p.setFrameSpreading(false);
    p.prepareToPlay(kRate, kBlock);
    return p.getLatency();
}

class PlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeAudio(input, makeMixture(kRate, 3.0, 2), kRate);
        original = readAudio(input);
    }

    ScopedFolder folder;
    juce::File input = folder / "mixture.wav";
    juce::AudioBuffer<float> original;
};
} // namespace

// The processor hears the file as the renderer gives it to its own processor: the renderer runs
// latency samples of silence first, so the app plays after as many; what comes out, the
// real-time latency later, is what xqzev-render writes, to the bit.
TEST_F(PlaybackTest, PlayingGivesWhatTheRendererWrites)
{
    Player player(input, true);
    juce::MemoryBlock state;
    player.processor.getStateInformation(state);
    const auto stateFile = folder / "settings.state";
    ASSERT_TRUE(stateFile.replaceWithData(state.getData(), state.getSize()));

    const int silence = rendererLatency();
    player.run(silence);
    player.engine.play();
    const int latency = player.engine.getLatency();
    ASSERT_GT(latency, silence) << "the real-time latency includes the spread hop";
    const int length = original.getNumSamples();
    const auto played = player.run(latency + length);

    const auto rendered = folder / "rendered.wav";
    juce::String log;
    ASSERT_EQ(
        runProgram({XQZEV_RENDER_PATH, input.getFullPathName(), "-o", rendered.getFullPathName(),
                    "--float", "--state", stateFile.getFullPathName(), "-q"},
                   &log),
        0)
        << log;
    const auto expected = readAudio(rendered);
    ASSERT_EQ(expected.getNumSamples(), length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(played.getSample(ch, latency + i), expected.getSample(ch, i))
                << "channel " << ch << ", sample " << i;
}

// With bypass on from the start the output is the fed audio, latency samples late: the file
// from where it was asked to play, around the loop, silent after the end.
TEST_F(PlaybackTest, SeekAndLoopFeedTheFileFromThere)
{
    const int length = original.getNumSamples();
    struct Case
    {
        const char* name;
        int start;
        bool loop;
        int numSamples;
    };
    const Case cases[] = {{"from the start", 0, false, 20000},
                          {"after a seek", 70001, false, 30000},
                          {"around the loop", length - 7000, true, 25000},
                          {"past the end", length - 7000, false, 25000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Player player(input, false, true);
        const int latency = player.engine.getLatency();
        player.engine.setLooping(c.loop);
        player.engine.seek(c.start);
        player.engine.play();
        const auto out = player.run(latency + c.numSamples);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < c.numSamples; ++k)
            {
                const int at = c.start + k;
                const float expected = c.loop        ? original.getSample(ch, at % length)
                                       : at < length ? original.getSample(ch, at)
                                                     : 0.0f;
                ASSERT_EQ(out.getSample(ch, latency + k), expected)
                    << "channel " << ch << ", k " << k;
            }
        // What is shown is what is heard: the sample fed latency samples ago.
        const juce::int64 heard = c.start + c.numSamples;
        if (c.loop)
            EXPECT_EQ(player.engine.getHeardPosition(), heard % length);
        else if (heard < length)
            EXPECT_EQ(player.engine.getHeardPosition(), heard);
        else
        {
            // Once the end has been heard, the player stops and returns to the start.
            EXPECT_FALSE(player.engine.isPlaying());
            EXPECT_EQ(player.engine.getHeardPosition(), 0);
        }
    }
}

TEST_F(PlaybackTest, APauseHoldsThePlaceAndPlayContinuesFromIt)
{
    Player player(input, false, true);
    const int latency = player.engine.getLatency();
    player.engine.play();
    player.run(latency + 10 * kBlock);
    player.engine.pause();
    // The tail plays out; the position stops where the pause was.
    const auto tail = player.run(latency + kBlock);
    EXPECT_EQ(player.engine.getHeardPosition(), latency + 10 * kBlock);
    for (int i = latency; i < tail.getNumSamples(); ++i)
        ASSERT_EQ(tail.getSample(0, i), 0.0f);
    player.engine.play();
    const auto resumed = player.run(latency + kBlock);
    for (int k = 0; k < kBlock; ++k)
        ASSERT_EQ(resumed.getSample(1, latency + k),
                  original.getSample(1, latency + 10 * kBlock + k));
}

// A/B: the processed path never stops, so switching back finds it where it would have been;
// the dry path is the input, as late as the processed one.
TEST_F(PlaybackTest, BypassSwitchesInStep)
{
    Player reference(input, true);
    Player switched(input, true);
    const int latency = switched.engine.getLatency();
    const int fade = switched.engine.getCrossfadeLength();
    reference.engine.play();
    switched.engine.play();

    const int onAt = 40 * kBlock, offAt = 120 * kBlock, end = 200 * kBlock;
    const auto processed = reference.run(end);
    juce::AudioBuffer<float> out(2, end);
    for (int done = 0; done < end; done += kBlock)
    {
        if (done == onAt || done == offAt)
            switched.engine.setBypassed(done == onAt);
        float* channels[2] = {out.getWritePointer(0) + done, out.getWritePointer(1) + done};
        switched.engine.process(nullptr, 0, channels, 2, kBlock);
    }
    auto dry = [&](int ch, int i)
    { return i < latency ? 0.0f : original.getSample(ch, i - latency); };
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < onAt; ++i)
            ASSERT_EQ(out.getSample(ch, i), processed.getSample(ch, i)) << i;
        for (int i = onAt; i < onAt + fade; ++i)
        {
            // In between: a mix of the two, never outside them.
            const float a = processed.getSample(ch, i), b = dry(ch, i);
            ASSERT_GE(out.getSample(ch, i), std::min(a, b) - 1e-6f) << i;
            ASSERT_LE(out.getSample(ch, i), std::max(a, b) + 1e-6f) << i;
        }
        for (int i = onAt + fade; i < offAt; ++i)
            ASSERT_EQ(out.getSample(ch, i), dry(ch, i)) << i;
        for (int i = offAt + fade; i < end; ++i)
            ASSERT_EQ(out.getSample(ch, i), processed.getSample(ch, i)) << i;
    }
}

TEST_F(PlaybackTest, AMonoFilePlaysOnBothSidesAndLiveInputIsProcessed)
{
    const auto mono = folder / "mono.wav";
    juce::AudioBuffer<float> left(1, original.getNumSamples());
    left.copyFrom(0, 0, original, 0, 0, original.getNumSamples());
    writeAudio(mono, left, kRate);
    Player player(mono, false, true);
    const int latency = player.engine.getLatency();
    player.engine.play();
    const auto out = player.run(latency + 5000);
    for (int k = 0; k < 5000; ++k)
    {
        ASSERT_EQ(out.getSample(0, latency + k), original.getSample(0, k));
        ASSERT_EQ(out.getSample(1, latency + k), original.getSample(0, k));
    }

    // The live input replaces the file: one input channel feeds both sides.
    player.engine.setSource(PlaybackEngine::Source::input);
    std::vector<float> in((size_t)kBlock), o0((size_t)kBlock), o1((size_t)kBlock);
    const float* inputs[1] = {in.data()};
    float* outputs[2] = {o0.data(), o1.data()};
    std::vector<float> heard;
    for (int b = 0; b < latency / kBlock + 6; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
            in[(size_t)i] = original.getSample(1, b * kBlock + i);
        player.engine.process(inputs, 1, outputs, 2, kBlock);
        heard.insert(heard.end(), o1.begin(), o1.end());
    }
    const size_t skip = (size_t)latency + 2 * kBlock;
    for (size_t k = 0; k < 2 * kBlock; ++k)
        ASSERT_EQ(heard[skip + k], original.getSample(1, (int)(skip + k) - latency));
}

TEST_F(PlaybackTest, TheAudioCallbackAllocatesNothing)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    Player player(input, true);
    player.engine.setLooping(true);
    player.engine.play();
    player.run(20 * kBlock); // the first blocks may grow nothing, but let the frames start
    std::vector<float> o0(4096), o1(4096);
    float* outputs[2] = {o0.data(), o1.data()};
    AllocationScope scope;
    for (int b = 0; b < 400; ++b)
    {
        if (b % 50 == 0)
            player.engine.setBypassed(!player.engine.isBypassed());
        // Odd sizes, and one longer than prepared, which goes in pieces.
        const int n = b == 100 ? 1500 : 1 + (b * 37) % kBlock;
        player.engine.process(nullptr, 0, outputs, 2, n);
    }
    EXPECT_EQ(scope.getCount(), 0);
}

// A file at another rate plays at the device's rate: as long in seconds, at the same pitch.
TEST(Resampling, AFileAtAnotherRatePlaysAtTheDevicesRate)
{
    const ScopedFolder folder;
    const double fileRate = 48000.0;
    const int n = (int)fileRate * 2;
    juce::AudioBuffer<float> tone(1, n);
    tone.copyFrom(0, 0, signals::tone(n, fileRate, 1000.0, 0.5f).data(), n);
    const auto file = folder / "tone48k.flac";
    writeAudio(file, tone, fileRate);

    const auto audio = AudioFileLoader::decode(file, kRate);
    EXPECT_EQ(audio->fileRate, fileRate);
    EXPECT_EQ(audio->playbackRate, kRate);
    EXPECT_EQ(audio->getLength(), (juce::int64)(2 * kRate));
    EXPECT_NEAR(audio->getSeconds(), 2.0, 1e-9);

    // Away from the ends: upward zero crossings give the frequency, the RMS the level.
    const float* x = audio->samples.getReadPointer(0);
    const int from = (int)kRate / 4, to = (int)kRate * 7 / 4;
    int first = -1, last = -1, crossings = 0;
    double power = 0.0;
    for (int i = from; i < to; ++i)
    {
        power += (double)x[i] * x[i];
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    EXPECT_NEAR((crossings - 1) * kRate / (last - first), 1000.0, 0.5);
    EXPECT_NEAR(std::sqrt(power / (to - from)), 0.5 / std::sqrt(2.0), 0.001);
}
