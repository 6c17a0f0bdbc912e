#include "FilterTransparentRBJ2X.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sys/wait.h>

namespace
{
struct Result
{
    int status;
    std::string err;
};

/** A scratch folder per test, removed afterwards. */
class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile("xqzev-render-test");
        dir.createDirectory();
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File file(const juce::String& name) const { return dir.getChildFile(name); }

    Result render(const std::string& args) const
    {
        const std::string errFile = file("stderr.txt").getFullPathName().toStdString();
        const std::string cmd = "cd '" + dir.getFullPathName().toStdString() + "' && '" +
                                XQZEV_RENDER_PATH + "' " + args + " >/dev/null 2>'" + errFile +
                                "'";
        const int raw = std::system(cmd.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                 juce::File(errFile).loadFileAsString().toStdString()};
        juce::File(errFile).deleteFile();
        return r;
    }

    void write(const juce::String& name, const juce::AudioBuffer<float>& audio, double rate,
               int bits = 32) const
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(file(name));
        std::unique_ptr<juce::AudioFormatWriter> w(wav.createWriterFor(
            stream.get(), rate, (unsigned)audio.getNumChannels(), bits, {}, 0));
        ASSERT_NE(w, nullptr);
        stream.release();
        w->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }

    juce::AudioBuffer<float> read(const juce::String& name) const
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r(formats.createReaderFor(file(name)));
        if (r == nullptr)
            return {};
        juce::AudioBuffer<float> b((int)r->numChannels, (int)r->lengthInSamples);
        r->read(&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    juce::File dir;
};

juce::AudioBuffer<float> testSignal(int channels, double rate, double seconds)
{
    const int n = (int)(rate * seconds);
    juce::AudioBuffer<float> b(channels, n);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 0.05f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample(ch, i,
                        0.3f * (float)std::sin(2.0 * M_PI * (800.0 + 300.0 * ch) * i / rate) +
                            ((i % 11025) < 200 ? 4.0f * g(rng) : 0.0f) + g(rng));
    return b;
}

bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch),
                        sizeof(float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}

/** x through the all-pass that the 20 Hz crossover gives the default output. */
std::vector<float> throughCrossoverAllPass(const float* x, int n, double rate)
{
    FilterTransparentRBJ2X allPass((float)rate, 20.0f);
    std::vector<float> y((size_t)n);
    for (int i = 0; i < n; ++i)
        y[(size_t)i] = allPass.process(x[i]);
    return y;
}

/** Residual energy of y against the best-scaled x, relative to x, in dB. */
double residualDb(const float* x, const float* y, int from, int to)
{
    double xy = 0, xx = 0;
    for (int i = from; i < to; ++i)
    {
        xy += (double)x[i] * y[i];
        xx += (double)x[i] * x[i];
    }
    const double g = xy / xx;
    double err = 0;
    for (int i = from; i < to; ++i)
        err += (y[i] - g * x[i]) * (y[i] - g * x[i]);
    return 10.0 * std::log10(err / xx);
}
} // namespace

TEST_F(RenderTest, OutputIsAlignedWithTheInput)
{
    const auto in = testSignal(2, 44100.0, 3.0);
    write("in.wav", in, 44100.0);
    ASSERT_EQ(render("in.wav --float -o out.wav").status, 0);
    const auto out = read("out.wav");
    ASSERT_EQ(out.getNumChannels(), 2);
    ASSERT_EQ(out.getNumSamples(), in.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto expected =
            throughCrossoverAllPass(in.getReadPointer(ch), in.getNumSamples(), 44100.0);
        EXPECT_LT(residualDb(expected.data(), out.getReadPointer(ch), 20000,
                             in.getNumSamples() - 20000),
                  -40.0);
    }
}

TEST_F(RenderTest, BlockSizeDoesNotChangeTheOutput)
{
    write("in.wav", testSignal(1, 48000.0, 2.0), 48000.0);
    ASSERT_EQ(render("in.wav --float --block 441 -o a.wav").status, 0);
    ASSERT_EQ(render("in.wav --float --block 512 -o b.wav").status, 0);
    ASSERT_EQ(render("in.wav --float --block 1 -o c.wav").status, 0);
    EXPECT_TRUE(identical(read("a.wav"), read("b.wav")));
    EXPECT_TRUE(identical(read("c.wav"), read("b.wav")));
}

TEST_F(RenderTest, StemsSumToTheSeparationOutput)
{
    const auto in = testSignal(2, 44100.0, 3.0);
    write("in.wav", in, 44100.0);
    ASSERT_EQ(render("in.wav --float --sinesMix -6 --muteNoise -o out.wav --stems stems")
                  .status,
              0);
    const auto out = read("out.wav");
    const auto s = read("stems/out-sines.wav");
    const auto t = read("stems/out-transients.wav");
    const auto n = read("stems/out-noise.wav");
    ASSERT_EQ(s.getNumSamples(), in.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<float> sum((size_t)in.getNumSamples());
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            sum[(size_t)i] = s.getSample(ch, i) + t.getSample(ch, i) + n.getSample(ch, i);
            ASSERT_EQ(n.getSample(ch, i), 0.0f);
        }
        // "Wet Freq" at 20 Hz: the output is the separation output above 20 Hz, with the
        // crossover's phase.
        const auto expected = throughCrossoverAllPass(sum.data(), in.getNumSamples(), 44100.0);
        EXPECT_LT(residualDb(expected.data(), out.getReadPointer(ch), 20000,
                             in.getNumSamples() - 20000),
                  -40.0);
    }
}

TEST_F(RenderTest, SavedStateReproducesTheRender)
{
    write("in.wav", testSignal(1, 44100.0, 1.0), 44100.0);
    ASSERT_EQ(render("in.wav --float --transientsMix 6 --soloSines --wetFreq 500 "
                     "--save-state s.state -o a.wav")
                  .status,
              0);
    ASSERT_EQ(render("in.wav --float --state s.state -o b.wav").status, 0);
    EXPECT_TRUE(identical(read("a.wav"), read("b.wav")));
    ASSERT_EQ(render("in.wav --float -o c.wav").status, 0);
    EXPECT_FALSE(identical(read("a.wav"), read("c.wav")));
}

TEST_F(RenderTest, BadInputIsAnErrorAndWritesNothing)
{
    write("mono.wav", testSignal(1, 44100.0, 0.2), 44100.0);
    write("three.wav", testSignal(3, 44100.0, 0.2), 44100.0);
    write("empty.wav", juce::AudioBuffer<float>(1, 0), 44100.0);
    file("text.wav").replaceWithText("not audio");
    file("bad.state").replaceWithText("not a state");
    file("blocker").replaceWithText("a file where a folder is expected");

    const char* const cases[] = {
        "missing.wav -o out.wav",
        "text.wav -o out.wav",
        "empty.wav -o out.wav",
        "three.wav -o out.wav",
        "mono.wav --bogus -o out.wav",
        "mono.wav -o out.wav --sinesMix",
        "mono.wav -o out.wav --sinesMix loud",
        "mono.wav -o out.wav --sinesMix 12.5",
        "mono.wav -o out.wav --wetFreq 10",
        "mono.wav -o out.wav --block 0",
        "mono.wav -o out.wav --block 70000",
        "mono.wav -o out.wav --state bad.state",
        "mono.wav -o out.wav --state nothing.state",
        "mono.wav -o blocker/out.wav",
    };
    for (const char* args : cases)
    {
        const auto r = render(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_NE(r.err.find("error"), std::string::npos) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
        EXPECT_FALSE(file("out.wav").exists()) << args;
        EXPECT_FALSE(file("blocker/out.wav").exists()) << args;
    }
    // Nothing else appeared in the folder, temporary files included.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 6);
}

TEST_F(RenderTest, NonFiniteSamplesAreSilencedWithAWarning)
{
    auto in = testSignal(1, 44100.0, 1.0);
    for (int i = 1000; i < 1100; ++i)
        in.setSample(0, i, std::numeric_limits<float>::quiet_NaN());
    in.setSample(0, 5000, std::numeric_limits<float>::infinity());
    write("in.wav", in, 44100.0);
    const auto r = render("in.wav --float -o out.wav");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("101 non-finite"), std::string::npos) << r.err;
    const auto out = read("out.wav");
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_TRUE(std::isfinite(out.getSample(0, i)));
}

TEST_F(RenderTest, DemoRunsWithNoArguments)
{
    const auto r = render("-q");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"out/demo-input.wav", "out/demo.wav", "out/demo-sines.wav",
                             "out/demo-transients.wav", "out/demo-noise.wav",
                             "out/demo-spectrum.png"})
        EXPECT_TRUE(file(name).existsAsFile()) << name;
    const auto in = read("out/demo-input.wav");
    const auto out = read("out/demo.wav");
    EXPECT_EQ(in.getNumChannels(), 2);
    EXPECT_EQ(out.getNumSamples(), in.getNumSamples());
    EXPECT_GT(in.getNumSamples(), 44100 * 9);
}

TEST_F(RenderTest, SeveralInputsRenderIntoADirectory)
{
    write("a.wav", testSignal(1, 44100.0, 0.5), 44100.0);
    write("b.wav", testSignal(2, 48000.0, 0.5), 48000.0);
    ASSERT_EQ(render("a.wav b.wav -o rendered/").status, 0);
    EXPECT_EQ(read("rendered/a.wav").getNumChannels(), 1);
    EXPECT_EQ(read("rendered/b.wav").getNumChannels(), 2);
}

TEST_F(RenderTest, SpectrumPicture)
{
    write("in.wav", testSignal(2, 48000.0, 2.0), 48000.0);
    ASSERT_EQ(render("in.wav -o out.wav --spectrum pic.png").status, 0);
    ASSERT_EQ(render("in.wav -o out.wav --spectrum big.png --spectrum-size 800x300").status, 0);

    const auto pic = juce::ImageFileFormat::loadFrom(file("pic.png"));
    EXPECT_EQ(pic.getWidth(), 464);
    EXPECT_EQ(pic.getHeight(), 198);
    const auto big = juce::ImageFileFormat::loadFrom(file("big.png"));
    EXPECT_EQ(big.getWidth(), 800);
    EXPECT_EQ(big.getHeight(), 300);

    // The 800 Hz and 1100 Hz tones stand out as bright peaks of the curves.
    int lit = 0;
    for (int y = 0; y < pic.getHeight(); ++y)
        for (int x = 0; x < pic.getWidth(); ++x)
            lit += pic.getPixelAt(x, y).getBrightness() > 0.3f ? 1 : 0;
    EXPECT_GT(lit, 500);

    for (const char* args : {"in.wav -o x.wav --spectrum-size 10", "in.wav in.wav --spectrum p.png"})
        EXPECT_NE(render(args).status, 0) << args;
    EXPECT_FALSE(file("p.png").exists());
}
