/*
 * End-to-end tests of the built renderer. Each test writes input audio into its own scratch folder
 * and runs the renderer there, either through a shell with render or as a forked child with start
 * and wait. It then reads back the exit status, stderr, stdout and the written files through
 * libsndfile. Results are held against references built here: the input through the 20 Hz
 * crossover's all-pass, the sum of the three stem files, a float render of the same input, and an
 * in-process loop over the plug-in processor. The tests share nothing but the fixture's folder,
 * which RenderFolder deletes when each test ends.
 */
#include "LinkwitzRileyFilter.h"
#include "PluginProcessor.h"
#include "RenderFixture.h"
#include "TestSignals.h"
#include "ZEVProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
/** A scratch folder per test. */
class RenderTest : public ::testing::Test, public RenderFolder
{
};

/** A tone per channel (800 Hz on the left, 1100 Hz on the right), clicks four times a second
    and noise. */
juce::AudioBuffer<float> testSignal(int channels, double rate, double seconds)
{
    // The length is rate × seconds, truncated. For example 44100 × 0.2 = 8820 frames, which is the
    // length UnreadableInputsAreAllListedAndTheOthersRender expects of every rendered take.
    juce::AudioBuffer<float> b(channels, (int)(rate * seconds));
    for (int ch = 0; ch < channels; ++ch)
    {
        // Each channel gets its own seed (5, 6, 7 and so on), so noise and click bursts differ
        // between channels while tone level, click pace and noise level stay the same. withClicks
        // keeps its default 4 ms decay, so each click is a decaying noise burst rather than a
        // single sample.
        const auto x = signals::mixture(signals::Recipe(rate, b.getNumSamples())
                                            .withTones({800.0 + 300.0 * ch}, 0.3f)
                                            .withClicks(0.25, 0.15f)
                                            .withNoise(0.05f)
                                            .withSeed(5 + (unsigned)ch));
        // The mixture was built with exactly getNumSamples frames, so copying that many never
        // reads past its end.
        b.copyFrom(ch, 0, x.mix.data(), b.getNumSamples());
    }
    return b;
}

// Every channel gets the same tone, starting at phase 0. Each channel can therefore be checked
// against one reference level, such as rms(channel 0).
juce::AudioBuffer<float> sine(int channels, double rate, double seconds, double freq, float level)
{
    // The buffer takes its length from the generated tone, which is (int)(rate × seconds) frames.
    const auto x = signals::tone((int)(rate * seconds), rate, freq, level);
    juce::AudioBuffer<float> b(channels, (int)x.size());
    for (int ch = 0; ch < channels; ++ch)
        b.copyFrom(ch, 0, x.data(), b.getNumSamples());
    return b;
}

// read returns an empty Audio when a file cannot be opened. The length condition makes two missing
// or unreadable files count as different, not as equal.
bool identical(const Audio& a, const Audio& b)
{
    return a.channels == b.channels && a.getNumSamples() > 0;
}

/** x through the all-pass that the 20 Hz crossover gives the default output. */
std::vector<float> throughCrossoverAllPass(const float* x, int n, double rate)
{
    // A Linkwitz-Riley low-pass and high-pass at the same cutoff sum to an all-pass. Running both
    // on each sample and adding them keeps x's magnitude and gives only the crossover's phase
    // shift. No delay is added, because the renderer's files are expected to line up with their
    // input sample for sample.
    LinkwitzRileyFilter lowPass(LinkwitzRileyFilter::Type::lowPass, (float)rate, 20.0f);
    LinkwitzRileyFilter highPass(LinkwitzRileyFilter::Type::highPass, (float)rate, 20.0f);
    // Both filters start from rest, so the first samples of y differ from a long-running filter.
    // Callers therefore compare only from sample 20000 on.
    std::vector<float> y((size_t)n);
    for (int i = 0; i < n; ++i)
        y[(size_t)i] = lowPass.process(x[i]) + highPass.process(x[i]);
    return y;
}

/** Residual energy of y against the best-scaled x, relative to x, in dB. */
double residualDb(const float* x, const float* y, int from, int to)
{
    // The first pass gathers the cross term and x's energy. Their ratio g is the least-squares
    // gain of y on x, so a plain level difference leaves no residual.
    double xy = 0, xx = 0;
    for (int i = from; i < to; ++i)
    {
        xy += (double)x[i] * y[i];
        xx += (double)x[i] * x[i];
    }
    // x must hold some energy over [from, to), or g is a division by zero.
    const double g = xy / xx;
    double err = 0;
    for (int i = from; i < to; ++i)
        err += (y[i] - g * x[i]) * (y[i] - g * x[i]);
    // The result is the leftover energy relative to x's energy, in dB. A residual of 1/10000 of
    // x's energy gives -40 dB. No floor is added, so identical signals give minus infinity, which
    // still passes every less-than check here.
    return 10.0 * std::log10(err / xx);
}

// Root mean square over [from, to); to must exceed from. A sine of amplitude a has rms a / √2, for
// example 0.5 / √2 ≈ 0.354, the level RatesAnEncoderRefusesAreResampled expects.
double rms(const float* x, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += (double)x[i] * x[i];
    // The mean divides by the sample count, so windows of different lengths give comparable
    // levels.
    return std::sqrt(sum / (to - from));
}

// This is the largest magnitude over every channel as libsndfile decodes the file. For lossy
// formats it is the level a listener's decoder sees, which need not equal the level the encoder
// was given.
float decodedPeak(const Audio& a)
{
    float peak = 0.0f;
    for (const auto& channel : a.channels)
        for (float v : channel)
            peak = std::max(peak, std::abs(v));
    return peak;
}

// Only newline characters are counted. A single complete line counts 1 and empty stderr counts 0,
// which is how the tests demand exactly one message line.
int lines(const std::string& text)
{
    return (int)std::count(text.begin(), text.end(), '\n');
}

/** The gain a summary reports ("rescaled by -2.3 dB"), as a factor; 1 when it reports none. */
double reportedGain(const std::string& summary)
{
    // The first occurrence of the phrase is parsed as dB and turned into a factor with 10^(dB /
    // 20). For example, "rescaled by -6.0 dB" gives about 0.501. strtod stops at the first
    // character that is not part of a number, so the unit after it is ignored.
    const std::string said = "rescaled by ";
    const auto at = summary.find(said);
    // npos means the summary never mentioned a rescale, which the tests read as an applied gain of
    // exactly 1.
    return at == std::string::npos
               ? 1.0
               : std::pow(10.0, std::strtod(summary.c_str() + at + said.size(), nullptr) / 20.0);
}
/** A file of each format the renderer reads and writes, as libsndfile writes it. */
struct FileFormat
{
    // ext doubles as the file name's extension and as the key of the holds map in
    // TagsTravelToTheOutputAndStems.
    const char* ext;
    int format;
};
// Each row pairs an extension with the libsndfile major format and encoding used to write inputs
// of that kind. The six rows drive FormatsFollowTheExtensions, and all 36 input-output pairs in
// TagsTravelToTheOutputAndStems.
const FileFormat kFileFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};
} // namespace

// A float render at default settings must equal the input through the crossover's all-pass, at the
// same length and with no delay. A misalignment of even one sample would leave a residual far
// above -40 dB on this material.
TEST_F(RenderTest, OutputIsAlignedWithTheInput)
{
    const auto in = testSignal(2, 44100.0, 3.0);
    write("in.wav", in, 44100.0);
    // --float writes 32-bit float samples, so quantisation cannot hide or cause a mismatch.
    ASSERT_EQ(render("in.wav --float -o out.wav").status, 0);
    const auto out = read("out.wav");
    ASSERT_EQ(out.getNumChannels(), 2);
    ASSERT_EQ(out.getNumSamples(), in.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
    {
        // Each channel gets its own reference, because testSignal gives the channels different
        // tones and noise.
        const auto expected =
            throughCrossoverAllPass(in.getReadPointer(ch), in.getNumSamples(), 44100.0);
        EXPECT_LT(
            residualDb(expected.data(), out.getReadPointer(ch), 20000, in.getNumSamples() - 20000),
            -40.0);
    }
}

// Block lengths of 441, 512 and 1 must give bit-identical float files. Comparing through identical
// also fails if any render left an empty or unreadable file.
TEST_F(RenderTest, BlockSizeDoesNotChangeTheOutput)
{
    // 48 kHz with a block of 441 means the blocks never divide the rate evenly.
    write("in.wav", testSignal(1, 48000.0, 2.0), 48000.0);
    ASSERT_EQ(render("in.wav --float --block 441 -o a.wav").status, 0);
    ASSERT_EQ(render("in.wav --float --block 512 -o b.wav").status, 0);
    ASSERT_EQ(render("in.wav --float --block 1 -o c.wav").status, 0);
    EXPECT_TRUE(identical(read("a.wav"), read("b.wav")));
    EXPECT_TRUE(identical(read("c.wav"), read("b.wav")));
}

TEST_F(RenderTest, TwoThreadsGiveTheSameFiles)
{
    // Stereo runs a processor per channel; mono reads and writes beside the processing. Three
    // seconds are several chunks, so files are read, processed and written at once.
    for (int channels : {2, 1})
    {
        SCOPED_TRACE(channels);
        // n keeps the stereo and mono runs' files apart, so the second pass cannot pass by reading
        // the first pass's outputs.
        const juce::String n(channels);
        write("in" + n + ".wav", testSignal(channels, 44100.0, 3.0), 44100.0);
        // The same render runs once with --jobs 1 and once with --jobs 2, each into its own folder
        // with its output, stems and spectrum picture. Every file must match across the two, the
        // pictures byte for byte as loaded.
        ASSERT_EQ(render(("in" + n + ".wav --float --jobs 1 -o one" + n +
                          "/out.wav --stems-dir one" + n + " --spectrum one" + n + ".png")
                             .toStdString())
                      .status,
                  0);
        ASSERT_EQ(render(("in" + n + ".wav --float --jobs 2 -o two" + n +
                          "/out.wav --stems-dir two" + n + " --spectrum two" + n + ".png")
                             .toStdString())
                      .status,
                  0);
        // The stems are named after the output, with -sines, -transients or -noise before the
        // extension, inside the --stems-dir folder.
        for (const char* name : {"out.wav", "out-sines.wav", "out-transients.wav", "out-noise.wav"})
            EXPECT_TRUE(identical(read("one" + n + "/" + name), read("two" + n + "/" + name)))
                << name;
        EXPECT_EQ(file("one" + n + ".png").loadFileAsString(),
                  file("two" + n + ".png").loadFileAsString());
    }

    // Files fitted into full scale are encoded again, all at once with two threads.
    write("loud.wav", sine(2, 48000.0, 1.0, 440.0, 0.9f), 48000.0);
    // A 0.9 sine raised 6 dB peaks near 0.9 × 1.995 ≈ 1.8, past full scale. The Ogg output must
    // therefore be fitted, with "rescaled by" on stdout, under both job counts.
    for (const std::string jobs : {"1", "2"})
    {
        const auto r = render("loud.wav --outGain 6 --jobs " + jobs + " --stems-dir fit" + jobs +
                              " -o fit" + jobs + "/out.ogg");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("rescaled by"), std::string::npos) << r.out;
    }
    // The encoded Ogg files, not just their decoded samples, must match byte for byte between one
    // and two threads.
    for (const char* name : {"out.ogg", "out-sines.ogg", "out-transients.ogg", "out-noise.ogg"})
        EXPECT_TRUE(file(juce::String("fit1/") + name)
                        .hasIdenticalContentTo(file(juce::String("fit2/") + name)))
            << name;
}

// The output must be the three stems summed and passed through the all-pass. This holds only if
// the stems as written already carry the mix settings: sines at -6 dB and noise muted.
TEST_F(RenderTest, StemsSumToTheSeparationOutput)
{
    const auto in = testSignal(2, 44100.0, 3.0);
    write("in.wav", in, 44100.0);
    // --muteNoise must leave the noise stem all zeros, which the loop checks sample by sample.
    ASSERT_EQ(
        render("in.wav --float --sinesMix -6 --muteNoise -o out.wav --stems-dir stems").status, 0);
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
            // ASSERT stops at the first nonzero noise sample, so a failure reports one sample
            // instead of thousands.
            ASSERT_EQ(n.getSample(ch, i), 0.0f);
        }
        // "Wet Freq" at 20 Hz: the output is the separation output above 20 Hz, with the
        // crossover's phase.
        const auto expected = throughCrossoverAllPass(sum.data(), in.getNumSamples(), 44100.0);
        EXPECT_LT(
            residualDb(expected.data(), out.getReadPointer(ch), 20000, in.getNumSamples() - 20000),
            -40.0);
    }
}

// The state saved with --save-state must hold every setting given on the same command line.
// Rendering with --state alone must reproduce a.wav exactly.
TEST_F(RenderTest, SavedStateReproducesTheRender)
{
    write("in.wav", testSignal(1, 44100.0, 1.0), 44100.0);
    // Three settings away from their defaults make a.wav differ from a default render. The c.wav
    // check below confirms that.
    ASSERT_EQ(render("in.wav --float --transientsMix 6 --soloSines --wetFreq 500 "
                     "--save-state s.xqzev -o a.wav")
                  .status,
              0);
    ASSERT_EQ(render("in.wav --float --state s.xqzev -o b.wav").status, 0);
    EXPECT_TRUE(identical(read("a.wav"), read("b.wav")));
    // Without this contrast the test would also pass if the settings did nothing and both renders
    // were defaults.
    ASSERT_EQ(render("in.wav --float -o c.wav").status, 0);
    EXPECT_FALSE(identical(read("a.wav"), read("c.wav")));
}

// Each argument set must fail with one line on stderr and write nothing. The folder must end with
// only the entries set up here.
TEST_F(RenderTest, BadInputIsAnErrorAndWritesNothing)
{
    write("mono.wav", testSignal(1, 44100.0, 0.2), 44100.0);
    write("three.wav", testSignal(3, 44100.0, 0.2), 44100.0);
    // A zero-length buffer gives a valid file header with no frames, so the renderer can open it
    // but finds no audio.
    write("empty.wav", juce::AudioBuffer<float>(1, 0), 44100.0);
    file("text.wav").replaceWithText("not audio");
    file("bad.state").replaceWithText("not a state");
    // blocker is a plain file, so -o blocker/out.wav asks for a folder where a file stands.
    file("blocker").replaceWithText("a file where a folder is expected");

    file("folder").createDirectory();
    // Opening a FIFO for reading waits until a writer appears. The expected message shows the
    // renderer identifies the pipe rather than waiting on it.
    ASSERT_EQ(mkfifo(file("fifo.wav").getFullPathName().toRawUTF8(), 0644), 0);

    struct Case
    {
        const char* args;
        // Messages that end in a newline also pin the end of the line, so nothing may follow the
        // quoted words.
        const char* message; // the words that say what is wrong, whole
    };
    // Each case covers one mistake: a missing file or pipe, non-audio or empty audio, three
    // channels, unknown or misspelt options with their suggestions, missing or malformed values,
    // values out of range, an empty folder name, a bad or unreadable state, and a blocked output
    // folder.
    const Case cases[] = {
        {"missing.wav -o out.wav", "error: missing.wav: no such file\n"},
        {"folder/missing.wav -o out.wav", "error: folder/missing.wav: no such file\n"},
        {"fifo.wav -o out.wav", "fifo.wav: a pipe, not a file (- reads standard input)\n"},
        {"text.wav -o out.wav", "text.wav: not an audio file we can read ("},
        {"empty.wav -o out.wav", "empty.wav: no audio in the file"},
        {"three.wav -o out.wav", "3 channels"},
        {"mono.wav --bogus -o out.wav", "unknown option --bogus (see --help)"},
        {"mono.wav --sinesmix -6 -o out.wav",
         "unknown option --sinesmix; did you mean --sinesMix?"},
        {"mono.wav --outgian -6 -o out.wav", "did you mean --outGain?"},
        {"mono.wav --stem -o out.wav", "did you mean --stems?"},
        {"mono.wav -o out.wav --sinesMix", "missing value for --sinesMix"},
        {"mono.wav -o out.wav --sinesMix loud", "malformed value 'loud'"},
        {"mono.wav -o out.wav --sinesMix 12.5", "--sinesMix 12.5 is outside -12 to 12"},
        {"mono.wav -o out.wav --wetFreq 10", "--wetFreq 10 is outside"},
        {"mono.wav -o out.wav --block 0", "--block must lie between 1 and 65536"},
        {"mono.wav -o out.wav --block 70000", "--block must lie between 1 and 65536"},
        {"mono.wav -o out.wav --stems-dir=", "--stems-dir takes a folder"},
        {"mono.wav -o out.wav --state bad.state", "bad.state: not a saved XQ_ZEV state"},
        {"mono.wav -o out.wav --state nothing.state",
         "nothing.state: cannot read the state file: no such file\n"},
        {"mono.wav -o out.wav --state folder",
         "folder: cannot read the state file: a folder, not a file\n"},
        {"mono.wav -o blocker/out.wav", "blocker"},
    };
    for (const auto& c : cases)
    {
        const auto r = render(c.args);
        // Every failure must exit non-zero, print exactly one stderr line, and leave neither
        // out.wav nor anything under blocker behind.
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
        EXPECT_FALSE(file("out.wav").exists()) << c.args;
        EXPECT_FALSE(file("blocker/out.wav").exists()) << c.args;
    }
    // Only root may read what it may not: the message for everyone else.
    if (geteuid() != 0)
    {
        write("locked.wav", testSignal(1, 44100.0, 0.2), 44100.0);
        ASSERT_EQ(chmod(file("locked.wav").getFullPathName().toRawUTF8(), 0), 0);
        const auto r = render("locked.wav -o out.wav");
        EXPECT_NE(r.err.find("locked.wav: permission denied: you may not read it"),
                  std::string::npos)
            << r.err;
        // render deletes its stdout.txt and stderr.txt after each run. Removing locked.wav as well
        // leaves the eight entries made above: mono, three, empty and text WAVs, bad.state,
        // blocker, folder and fifo.wav.
        file("locked.wav").deleteFile();
    }
    // Nothing else appeared in the folder, temporary files included.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 8);
}

// Jobs hold their inputs open from the check to the render; with more inputs than the process
// may hold open they let go until their turn and all still render.
TEST_F(RenderTest, MoreInputsThanOpenFilesAllRender)
{
    // Sixty takes of 0.05 s at 8000 Hz, 400 frames each, are more inputs than the 40 descriptors
    // that ulimit -n allows the renderer.
    file("many").createDirectory();
    for (int i = 0; i < 60; ++i)
        write("many/take" + juce::String(i).paddedLeft('0', 2) + ".wav",
              testSignal(1, 8000.0, 0.05), 8000.0);
    // The command is built by hand because ulimit must change the same shell that then starts the
    // renderer. -j 2 runs two jobs, so two inputs may be open at once besides any held ones.
    const std::string cmd = "cd '" + path("") + "' && ulimit -n 40 && '" + XQZEV_RENDER_PATH +
                            "' -q many -o out/ -j 2 2>stderr.txt";
    const int raw = std::system(cmd.c_str());
    // Here stderr.txt stays in the folder, unlike with render. On failure its text is printed with
    // the exit status.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << file("stderr.txt").loadFileAsString();
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(read("out/take" + juce::String(i).paddedLeft('0', 2) + ".wav").getNumSamples(),
                  400)
            << i;
}

// Eight good takes plus two non-audio files whose names sort first and last. With -q, the stderr
// text checked here is the per-file errors and the summary.
TEST_F(RenderTest, UnreadableInputsAreAllListedAndTheOthersRender)
{
    file("inbad").createDirectory();
    for (int i = 0; i < 8; ++i)
        write("inbad/take" + juce::String(i) + ".wav", testSignal(1, 44100.0, 0.2), 44100.0);
    // aa.wav sorts before every takeN.wav, so in the --fail-fast run below it is the first input
    // met.
    file("inbad/aa.wav").replaceWithText("not audio");
    file("inbad/zz.wav").replaceWithText("not audio either");

    auto r = render("-q inbad -o out/");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("inbad/aa.wav: not an audio file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("inbad/zz.wav: not an audio file"), std::string::npos) << r.err;
    // The last line sums up and names every failure.
    const auto last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    // last is the text after the second-to-last newline. Starting the search at size - 2 skips the
    // newline that ends stderr, so only the final line is matched.
    EXPECT_NE(last.find("2 of 10 files failed (8 rendered): inbad/aa.wav, inbad/zz.wav"),
              std::string::npos)
        << r.err;
    // 8820 frames is 0.2 s at 44100 Hz, the same length as each input.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(read("out/take" + juce::String(i) + ".wav").getNumSamples(), 8820) << i;
    EXPECT_FALSE(file("out/aa.wav").exists());
    EXPECT_FALSE(file("out/zz.wav").exists());

    // --fail-fast stops at the first, before anything is written.
    r = render("-q inbad -o fast/ --fail-fast");
    // --fail-fast must stop at aa.wav with exactly one line and never create the fast folder, so
    // no good take was rendered first.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("inbad/aa.wav"), std::string::npos) << r.err;
    EXPECT_FALSE(file("fast").exists());

    // With nothing readable, nothing is written, the saved state included.
    r = render("-q inbad/aa.wav inbad/zz.wav -o none/ --save-state s.xqzev");
    // Three lines are expected when both inputs fail: the two error lines counted above plus the
    // summary. Neither the output folder nor the requested state may appear.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 3) << r.err;
    EXPECT_FALSE(file("none").exists());
    EXPECT_FALSE(file("s.xqzev").exists());
}

// Each case runs twice in a freshly emptied folder. If the second run found the first run's
// outputs, stems or pictures as new inputs, it would write more files, and the listing would
// differ.
TEST_F(RenderTest, ARerunDoesNotTakeItsOutputsForInputs)
{
    // Each renders a tree holding its own output, stem and picture folders, twice: the second
    // run must find the same two inputs, not the first run's files.
    const char* const cases[] = {
        "-q -r .",
        "-q -r . -o rendered/ --stems-dir rendered/stems",
        "-q -r . -o rendered/ --stems-dir parts/",
        "-q -r a.wav sub -o sub/out/ --stems-dir sub/out/stems/",
        "-q -r sub --spectrogram sub/pics/one.png -o sub/out/",
        "-q . --stems-dir .",
        "-q -r . -o . --format flac",
    };
    for (const char* args : cases)
    {
        SCOPED_TRACE(args);
        // findChildFiles without recursion returns the top-level entries. Deleting each
        // recursively empties the folder before the case's inputs are written again.
        for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false))
            f.deleteRecursively();
        file("sub").createDirectory();
        write("a.wav", testSignal(1, 44100.0, 0.2), 44100.0);
        write("sub/b.wav", testSignal(2, 44100.0, 0.2), 44100.0);
        // A picture path is refused for several inputs, as SpectrumPicture checks. The spectrogram
        // case therefore removes a.wav, which leaves sub/b.wav as its only input.
        const bool oneInput = std::string(args).find("spectrogram") != std::string::npos;
        if (oneInput)
            file("a.wav").deleteFile();

        const auto first = render(args);
        ASSERT_EQ(first.status, 0) << first.err;
        const auto before = listing();
        const auto second = render(args);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(listing(), before);
    }
}

// Outputs of earlier runs are not inputs of later ones, wherever the later ones write; a text
// file named like an output is not replaced.
TEST_F(RenderTest, WhatTheToolsWroteIsNotTakenForInput)
{
    // lib/cd1 holds two takes. The three renders below leave earlier outputs inside lib, under
    // several naming schemes.
    file("lib/cd1").createDirectory();
    write("lib/cd1/01.wav", testSignal(1, 44100.0, 0.3), 44100.0);
    write("lib/cd1/02.wav", testSignal(1, 44100.0, 0.3), 44100.0);
    // Recursive with stems into lib/out: lib/out/cd1 gets each take's output and three stems,
    // eight files in all, as the later folder render confirms.
    ASSERT_EQ(render("-q lib -r -o lib/out/ --stems").status, 0);
    ASSERT_EQ(render("-q lib/cd1/01.wav --stems").status, 0); // beside its input... in out/
    // An output with a free name, 02-dry.wav, sits beside the inputs and must still be recognised
    // as written by the renderer.
    ASSERT_EQ(render("-q lib/cd1/02.wav -o lib/cd1/02-dry.wav").status, 0);

    // The recursive render of lib must skip nine files, among them the eight under lib/out/cd1 and
    // 02-dry.wav. It reports this in a single stderr line, even without -q.
    auto r = render("lib -r -o rlib/ --stems --format flac");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("xqzev-render: skipped 9 files that an earlier render wrote, in "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_TRUE(file("rlib/cd1/01.flac").existsAsFile());
    EXPECT_TRUE(file("rlib/cd1/02.flac").existsAsFile());
    EXPECT_FALSE(file("rlib/cd1/02-dry.flac").exists());
    // lib/out is not mirrored into rlib, so none of the earlier outputs was rendered again.
    EXPECT_FALSE(file("rlib/out").exists());

    // Named, an output renders like any file; a folder of nothing else says why it is empty.
    EXPECT_EQ(render("-q lib/out/cd1/01-sines.wav -o again.wav").status, 0);
    // A folder holding only earlier outputs renders nothing and exits with status 1, naming the
    // eight it skipped.
    r = render("lib/out/cd1 -o x/");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no audio files in this folder but 8 that an earlier render wrote"),
              std::string::npos)
        << r.err;

    // notes.wav is text with an audio extension. The renderer must refuse to overwrite it, and the
    // assertion below shows its bytes are unchanged.
    file("notes.wav").replaceWithText("my notes");
    r = render("lib/cd1/01.wav -o notes.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("notes.wav exists and is not an audio file; it is left alone"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(file("notes.wav").loadFileAsString(), "my notes");
}

// A stretch of NaN and one infinity must be silenced. The render still succeeds, prints a warning,
// and every output sample is finite.
TEST_F(RenderTest, NonFiniteSamplesAreSilencedWithAWarning)
{
    auto in = testSignal(1, 44100.0, 1.0);
    // Samples 1000 to 1099 are 100 NaNs, and the infinity at 5000 makes 101, the count the warning
    // must give.
    for (int i = 1000; i < 1100; ++i)
        in.setSample(0, i, std::numeric_limits<float>::quiet_NaN());
    in.setSample(0, 5000, std::numeric_limits<float>::infinity());
    write("in.wav", in, 44100.0);
    const auto r = render("in.wav --float -o out.wav");
    ASSERT_EQ(r.status, 0);
    // Only the count is matched, so the warning's wording around it is free.
    EXPECT_NE(r.err.find("101 non-finite"), std::string::npos) << r.err;
    const auto out = read("out.wav");
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_TRUE(std::isfinite(out.getSample(0, i)));
}

TEST_F(RenderTest, DemoRunsWhenAskedFor)
{
    // --demo needs no input. Its six files go to out/ in the folder: the demo input, the output,
    // three stems and a spectrum picture.
    const auto r = render("--demo -q");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name :
         {"out/demo-input.wav", "out/demo.wav", "out/demo-sines.wav", "out/demo-transients.wav",
          "out/demo-noise.wav", "out/demo-spectrum.png"})
        EXPECT_TRUE(file(name).existsAsFile()) << name;
    const auto in = read("out/demo-input.wav");
    const auto out = read("out/demo.wav");
    EXPECT_EQ(in.getNumChannels(), 2);
    EXPECT_EQ(out.getNumSamples(), in.getNumSamples());
    // The demo input is stereo and longer than 44100 × 9 frames. The output must have the same
    // length.
    EXPECT_GT(in.getNumSamples(), 44100 * 9);
}

TEST_F(RenderTest, SeveralInputsRenderIntoADirectory)
{
    write("a.wav", testSignal(1, 44100.0, 0.5), 44100.0);
    write("b.wav", testSignal(2, 48000.0, 0.5), 48000.0);
    // With several inputs, -o ending in a slash is a folder. Each output keeps its input's base
    // name and channel count, whatever the sample rate.
    ASSERT_EQ(render("a.wav b.wav -o rendered/").status, 0);
    EXPECT_EQ(read("rendered/a.wav").getNumChannels(), 1);
    EXPECT_EQ(read("rendered/b.wav").getNumChannels(), 2);
}

TEST_F(RenderTest, SpectrumPicture)
{
    write("in.wav", testSignal(2, 48000.0, 2.0), 48000.0);
    ASSERT_EQ(render("in.wav -o out.wav --spectrum pic.png").status, 0);
    ASSERT_EQ(render("in.wav -o out.wav --spectrum big.png --spectrum-size 800x300").status, 0);

    // Without --spectrum-size the picture is 464 × 198 pixels. With 800x300 it takes that size
    // exactly.
    const auto pic = juce::ImageFileFormat::loadFrom(file("pic.png"));
    EXPECT_EQ(pic.getWidth(), 464);
    EXPECT_EQ(pic.getHeight(), 198);
    const auto big = juce::ImageFileFormat::loadFrom(file("big.png"));
    EXPECT_EQ(big.getWidth(), 800);
    EXPECT_EQ(big.getHeight(), 300);

    // The 800 Hz and 1100 Hz tones stand out as bright peaks of the curves.
    int lit = 0;
    // More than 500 pixels brighter than 0.3 means the curves were drawn with visible peaks, not a
    // blank or dark image.
    for (int y = 0; y < pic.getHeight(); ++y)
        for (int x = 0; x < pic.getWidth(); ++x)
            lit += pic.getPixelAt(x, y).getBrightness() > 0.3f ? 1 : 0;
    EXPECT_GT(lit, 500);

    // A size without a height, and one picture for two inputs, must both fail. p.png must not
    // appear, so the check comes before anything is written.
    for (const char* args :
         {"in.wav -o x.wav --spectrum-size 10", "in.wav in.wav --spectrum p.png"})
        EXPECT_NE(render(args).status, 0) << args;
    EXPECT_FALSE(file("p.png").exists());
}

TEST_F(RenderTest, OutputsThatCollideOrHitAnInputAreRefused)
{
    // a/song.wav and b/song.wav share a base name, as do song.flac and song.aiff, so each pair
    // maps to the same name in an output folder.
    file("a").createDirectory();
    file("b").createDirectory();
    file("sub").createDirectory();
    const auto audio = testSignal(1, 44100.0, 0.3);
    for (const char* name : {"a/song.wav", "b/song.wav", "x.wav", "x-sines.wav"})
        write(name, audio, 44100.0);
    write("song.flac", audio, 44100.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    write("song.aiff", audio, 44100.0, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
    // A symbolic link and a hard link reach x.wav's own data under other names. Writing to either
    // would destroy the input, even though the names differ.
    ASSERT_EQ(symlink("x.wav", path("link.wav").c_str()), 0);
    ASSERT_EQ(link(path("x.wav").c_str(), path("hard.wav").c_str()), 0);

    struct Case
    {
        const char* args;
        const char* mentions[2];
    };
    // The first two cases map two inputs to one output. The third puts x.wav's sines stem on the
    // existing input x-sines.wav. The next four reach x.wav itself, through .., a symlink and a
    // hard link. The last names one PNG for both pictures.
    const Case cases[] = {
        {"a/song.wav b/song.wav -o out/", {"a/song.wav", "b/song.wav"}},
        {"song.flac song.aiff -o out/", {"song.flac", "song.aiff"}},
        {"x.wav x-sines.wav -o out/ --stems-dir .", {"sines stem of x.wav", "input x-sines.wav"}},
        {"x.wav -o x.wav", {"output of x.wav", "input x.wav"}},
        {"x.wav -o sub/../x.wav", {"output of x.wav", "input x.wav"}},
        {"x.wav -o link.wav", {"output of x.wav", "input x.wav"}},
        {"x.wav -o hard.wav", {"output of x.wav", "input x.wav"}},
        {"x.wav -o o.wav --spectrum p.png --spectrogram p.png",
         {"spectrum picture", "spectrogram"}},
    };
    // Every refused case must leave the folder's listing unchanged and x.wav's bytes intact, so
    // refusal comes before any file is opened for writing.
    const auto before = listing();
    const auto inputBytes = file("x.wav").loadFileAsString();
    for (const auto& c : cases)
    {
        const auto r = render(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_EQ(lines(r.err), 1) << c.args << ": " << r.err;
        for (const char* m : c.mentions)
            EXPECT_NE(r.err.find(m), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(listing(), before) << c.args;
    }
    EXPECT_EQ(file("x.wav").loadFileAsString(), inputBytes);
}

TEST_F(RenderTest, PicturesAndStatesReplaceOnlyFilesOfTheirOwnKind)
{
    // song.wav and take.wav are real audio, used below as the wrong kind of file for picture and
    // state options.
    write("song.wav", testSignal(1, 44100.0, 0.3), 44100.0);
    write("take.wav", testSignal(1, 44100.0, 0.3), 44100.0);
    // This leaves a genuine PNG in old.png and a genuine state in old.xqzev. first.wav is then
    // deleted so that only those two remain as outputs.
    ASSERT_EQ(render("take.wav -o first.wav --spectrum old.png --save-state old.xqzev").status, 0);
    file("first.wav").deleteFile();
    file("fake.png").replaceWithText("not a picture");
    file("fake.xqzev").replaceWithText("not a state");

    struct Case
    {
        const char* args;
        int status; // 2: a bad value, 1: a file in the way
        const char* message;
    };
    // Status 2 marks a value of the wrong kind or extension. Status 1 marks an existing file of
    // another kind in the way.
    const Case cases[] = {
        // An option read as a flag takes the next argument, an input, as its value.
        {"--spectrogram song.wav take.wav -o t.wav", 2,
         "song.wav is an audio file, not a PNG; did you mean --spectrogram OUT.png song.wav?"},
        {"take.wav -o t.wav --spectrum song.wav", 2, "song.wav is an audio file, not a PNG"},
        {"take.wav -o t.wav --save-state song.wav", 2,
         "song.wav is an audio file, not a saved state; did you mean --save-state OUT.xqzev"},
        {"take.wav -o t.wav --spectrum old.xqzev", 2, "old.xqzev is a saved state, not a PNG"},
        {"take.wav -o t.wav --save-state old.png", 2,
         "old.png is a PNG picture, not a saved state"},
        {"take.wav -o t.wav --spectrum fake.png", 1, "fake.png exists and is not a PNG"},
        {"take.wav -o t.wav --save-state fake.xqzev", 1,
         "fake.xqzev exists and is not a saved state"},
        {"take.wav -o t.wav --spectrum x.jpg", 2,
         "--spectrum takes a name ending in .png, got x.jpg"},
        {"take.wav -o t.wav --spectrogram x", 2, "--spectrogram takes a name ending in .png"},
        {"take.wav -o t.wav --save-state new.state", 2,
         "--save-state takes a name ending in .xqzev"},
        {"take.wav -o t.wav --save-state s.txt", 2, "--save-state takes a name ending in .xqzev"},
        {"--demo --spectrum x.jpg", 2, "--spectrum takes a name ending in .png"},
    };
    // No refused case may add, remove or replace a file. song.wav's bytes are checked separately,
    // since its listing entry would not show an overwrite.
    const auto before = listing();
    const auto songBytes = file("song.wav").loadFileAsString();
    for (const auto& c : cases)
    {
        const auto r = render(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(lines(r.err), 1) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(listing(), before) << c.args;
    }
    EXPECT_EQ(file("song.wav").loadFileAsString(), songBytes);

    // Their own kind is replaced, in any case of the extension; --state reads any name.
    ASSERT_EQ(render("take.wav -o t.wav --spectrum old.png --spectrogram new.PNG --sinesMix -3 "
                     "--save-state old.xqzev")
                  .status,
              0);
    // new.PNG with an upper-case extension is accepted and written as a loadable image.
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(file("new.PNG")).isValid());
    // The state is renamed to a .state file. Rendering with --state must still reproduce t.wav,
    // including its --sinesMix -3, because only --save-state insists on .xqzev.
    ASSERT_TRUE(file("old.xqzev").moveFileTo(file("project.state")));
    ASSERT_EQ(render("take.wav -o u.wav --state project.state").status, 0);
    EXPECT_TRUE(identical(read("t.wav"), read("u.wav")));
}

TEST_F(RenderTest, SpecialFilesAreWrittenIntoOrRefusedButNeverReplaced)
{
    write("x.wav", testSignal(2, 44100.0, 0.5), 44100.0);

    // A device takes the file as it is.
    auto r = render("x.wav -o /dev/null");
    // Writing to /dev/null must succeed and leave it a character device. The renderer writes into
    // it and does not replace it with a regular file.
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A FIFO receives the complete file, header included.
    ASSERT_EQ(mkfifo(path("pipe.wav").c_str(), 0644), 0);
    std::string received;
    // The reader's open waits until a writer opens the FIFO. It then reads until end of file,
    // which comes when the renderer closes its end.
    std::thread reader(
        [&]
        {
            const int fd = open(path("pipe.wav").c_str(), O_RDONLY);
            char chunk[65536];
            for (ssize_t n; (n = ::read(fd, chunk, sizeof(chunk))) > 0;)
                received.append(chunk, (size_t)n);
            close(fd);
        });
    // The renderer is the FIFO's writer here. Its writes proceed as the reader thread drains them.
    r = render("x.wav --float -o pipe.wav");
    // Should the renderer never have opened the FIFO, release the reader waiting in open().
    const int release = open(path("pipe.wav").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0)
        close(release);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    // The bytes that passed through the pipe go into a regular file so libsndfile can parse the
    // header. 22050 frames is 0.5 s at 44100 Hz, the input's length.
    file("received.wav").replaceWithData(received.data(), received.size());
    const auto got = read("received.wav");
    EXPECT_EQ(got.getNumChannels(), 2);
    EXPECT_EQ(got.getNumSamples(), 22050);
    // lstat does not follow links, so this confirms pipe.wav itself is still a FIFO and was never
    // replaced.
    ASSERT_EQ(lstat(path("pipe.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A directory where a stem goes, and a socket, are refused before anything is written.
    file("out-sines.wav").createDirectory();
    // Binding a Unix socket to sock.wav leaves a socket node there, which the renderer must refuse
    // as an output.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path("sock.wav").c_str());
    ASSERT_EQ(bind(sock, (sockaddr*)&address, sizeof(address)), 0);
    // In the first case out-sines.wav is a directory where the sines stem would go in '.'. In the
    // second the output is the socket. Both must fail on one line before out.wav exists.
    for (const char* args : {"x.wav -o out.wav --stems-dir .", "x.wav -o sock.wav"})
    {
        r = render(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(lines(r.err), 1) << args << ": " << r.err;
        EXPECT_FALSE(file("out.wav").exists()) << args;
    }
    close(sock);
    ASSERT_EQ(lstat(path("sock.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST_F(RenderTest, AFullDiskIsAnErrorAndLeavesNothing)
{
    write("x.wav", testSignal(2, 44100.0, 1.0), 44100.0);
    // Each format is tried in turn: uncompressed, lossless and two lossy encoders.
    for (const char* ext : {"wav", "flac", "ogg", "mp3"})
    {
        const std::string out = std::string("full.") + ext;
        // Measure the complete file, then fail early on and within its last bytes.
        ASSERT_EQ(wait(start({"x.wav", "-q", "-o", out})), 0) << ext;
        // An unlimited run gives the finished file's size, so the second limit can fall within its
        // last 16 bytes.
        const auto size = (rlim_t)file(out).getSize();
        ASSERT_GT(size, 4096u);
        file(out).deleteFile();
        // This clears the unlimited run's files so the listing below sees only what the limited
        // runs leave.
        file(".xqzev-written").deleteFile();
        // 4096 bytes fails early in the first writes. size - 16 lets nearly the whole file through
        // and fails only at its end.
        for (const rlim_t limit : {(rlim_t)4096, size - 16})
        {
            // Status 1 is a normal error exit. Death by a signal would show as 128 plus its number
            // from wait, and so fail here.
            EXPECT_EQ(wait(start({"x.wav", "-o", out, "--stems-dir", "stems/"}, limit)), 1)
                << ext << " " << limit;
            const auto err = slurp(path("stderr.txt"));
            file("stderr.txt").deleteFile();
            EXPECT_EQ(lines(err), 1) << err;
            // "File too large" is the usual system message for a write past the file size limit,
            // which must reach the one stderr line.
            EXPECT_NE(err.find("File too large"), std::string::npos) << err;
            // Only the stems' folder may have been made, and it stays empty.
            EXPECT_EQ(listing(), (std::vector<std::string>{"stems", "x.wav"}))
                << ext << " " << limit;
        }
    }
}

TEST_F(RenderTest, InterruptRemovesEveryTemporaryFile)
{
    // Twenty seconds of stereo make a render that is still running when the signal arrives.
    write("long.wav", testSignal(2, 44100.0, 20.0), 44100.0);
    for (const int sig : {SIGINT, SIGTERM})
    {
        // --block 16 makes small blocks. With --stems-dir '.', the temporaries for the output and
        // stems appear at the folder's top level.
        const pid_t pid = start({"long.wav", "--block", "16", "-o", "out.wav", "--stems-dir", "."});
        // Interrupt once the render is under way: its temporaries exist.
        bool underWay = false;
        // The test polls every 10 ms for up to 30 s. rfind(".out", 0) == 0 is a prefix test, true
        // for hidden names beginning ".out".
        for (int i = 0; i < 3000 && !underWay; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const auto& name : listing())
                underWay = underWay || name.rfind(".out", 0) == 0;
        }
        EXPECT_TRUE(underWay);
        kill(pid, sig);
        // The renderer must end by the signal itself, reported by wait as 128 + signal number,
        // after removing its temporaries.
        EXPECT_EQ(wait(pid), 128 + sig);
        file("stderr.txt").deleteFile();
        // stderr.txt was removed just above, so only the input may remain: no output, stem or
        // temporary.
        EXPECT_EQ(listing(), std::vector<std::string>{"long.wav"});
    }
}

TEST_F(RenderTest, TemporariesOfAKilledRenderAreRemovedByTheNext)
{
    write("long.wav", testSignal(2, 44100.0, 20.0), 44100.0);
    write("short.wav", testSignal(1, 44100.0, 0.2), 44100.0);
    const pid_t pid = start({"long.wav", "--block", "16", "-o", "out.wav", "--stems-dir", "."});
    // listing gives paths relative to the folder, so only top-level entries can start with ".out".
    // These are the temporaries the render makes beside out.wav.
    auto temporaries = [&]
    {
        int n = 0;
        for (const auto& name : listing())
            n += name.rfind(".out", 0) == 0 ? 1 : 0;
        return n;
    };
    // The test waits until four temporaries exist. SIGKILL cannot be caught, so all four survive
    // the kill, as the assertion after it requires.
    for (int i = 0; i < 3000 && temporaries() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGKILL);
    EXPECT_EQ(wait(pid), 128 + SIGKILL);
    // These four stale files must be removed by the later render of short.wav, along with the
    // eligible hand-made ones.
    ASSERT_EQ(temporaries(), 4);

    // A process that has ended, for names whose writer is gone, and one that has ended but was
    // not reaped yet, as when its parent was killed with it.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    const pid_t zombie = fork();
    if (zombie == 0)
        _exit(0);
    // WNOWAIT lets waitid see the child's exit without reaping it. The process stays a zombie
    // until the waitpid after the render.
    waitid(P_PID, (id_t)zombie, nullptr, WEXITED | WNOWAIT);
    // gone is the pid of a child already reaped. alive is the test process's own pid, which is
    // running.
    const std::string gone = std::to_string(ended), alive = std::to_string(getpid());
    struct Case
    {
        std::string name;
        bool removed;
    };
    // A removable name is a leading dot, the target name, ".xqzev-", the writer's pid, "-" and six
    // characters. Each kept case breaks one part, has a live writer, or is locked. The a and h
    // cases, ended and zombie writers, must go.
    const Case cases[] = {
        {".a.wav.xqzev-" + gone + "-Ab12Cd", true},
        {".b.wav.xqzev-" + gone + "-Ab12Cd", false}, // locked below, as by another machine
        {".c.wav.xqzev-" + alive + "-Ab12Cd", false},
        {".d.wav.xqzev-Ab12Cd", false}, // no writer in its name
        {"e.wav.xqzev-" + gone + "-Ab12Cd", false},
        {".f.wav.xqzev-" + gone + "-Ab12C", false},
        {".g.wav.other-" + gone + "-Ab12Cd", false},
        {".h.wav.xqzev-" + std::to_string(zombie) + "-Ab12Cd", true},
    };
    for (const auto& c : cases)
        file(c.name).replaceWithText("x");
    // The test holds an exclusive flock on b's file during the render. The renderer must leave a
    // temporary whose lock someone else holds, even though its named writer has ended.
    const int locked = open(path(cases[1].name).c_str(), O_RDONLY);
    ASSERT_EQ(flock(locked, LOCK_EX), 0);

    ASSERT_EQ(render("short.wav -o out.wav").status, 0);
    close(locked);
    waitpid(zombie, nullptr, 0);
    // After the render, neither the killed render's four temporaries nor any other ".out" name may
    // remain.
    EXPECT_EQ(temporaries(), 0);
    for (const auto& c : cases)
        EXPECT_EQ(file(c.name).exists(), !c.removed) << c.name;
}

TEST_F(RenderTest, SteadySoundIsAtFullLevelFromTheFirstSample)
{
    // A 1 kHz tone that starts at sample 0; it ends in silence, which must stay silent.
    auto in = sine(2, 44100.0, 1.0, 1000.0, 0.5f);
    // One second of a 0.5 sine in both channels is the whole input. The render writes the output
    // and three stems.
    write("tone.wav", in, 44100.0);
    ASSERT_EQ(render("tone.wav --float -o out.wav --stems-dir stems").status, 0);
    const auto out = read("out.wav");
    const auto s = read("stems/out-sines.wav");
    const auto t = read("stems/out-transients.wav");
    const auto n = read("stems/out-noise.wav");
    ASSERT_EQ(out.getNumSamples(), in.getNumSamples());
    // 44 samples is about 1 ms at 44100 Hz (44 / 44100 ≈ 0.998 ms), the window for each level
    // check.
    const int ms = 44;
    // The steady level is the input's rms over its first half second, about 0.5 / √2 ≈ 0.354.
    const double steady = rms(in.getReadPointer(0), 0, 22050);
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<float> sum((size_t)ms);
        for (int i = 0; i < ms; ++i)
            sum[(size_t)i] = s.getSample(ch, i) + t.getSample(ch, i) + n.getSample(ch, i);
        // Each of the output's first ten 1 ms windows must be within 0.5 dB of steady. A fade-in
        // or late start would fail the earliest windows.
        for (int from = 0; from < 10 * ms; from += ms)
            EXPECT_NEAR(20 * std::log10(rms(out.getReadPointer(ch), from, from + ms) / steady), 0.0,
                        0.5)
                << "ms " << from / ms;
        // The stems' sum must also be at full level in the very first millisecond, not only the
        // output.
        EXPECT_NEAR(20 * std::log10(rms(sum.data(), 0, ms) / steady), 0.0, 0.5);
        // The sine must be in the sines stem, at full level from 0.1 to 0.2 s, and not in another
        // part.
        EXPECT_NEAR(20 * std::log10(rms(s.getReadPointer(ch), 4410, 8820) / steady), 0.0, 0.5);
    }
}

TEST_F(RenderTest, ClippingIsReportedOrAvoided)
{
    // A 0.9 sine raised by --outGain 6 peaks at about 1.8, 20 × log10(1.8) ≈ +5.1 dBFS, which is
    // where the "+5." checks come from.
    write("loud.wav", sine(1, 44100.0, 1.0, 440.0, 0.9f), 44100.0);

    // Clamped on request: clipped, and said so with the peak and remedies that work.
    auto r = render("loud.wav --outGain 6 --clip clamp -o clamped.wav");
    // --clip clamp keeps the gain, clips the peaks, and warns on one line with the peak and the
    // remedies that avoid it.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    for (const char* m : {"warning", "output peaks at +5.", "dBFS", "samples clipped", "--float",
                          "a lower --outGain", "leave out --clip clamp"})
        EXPECT_NE(r.err.find(m), std::string::npos) << m << ": " << r.err;

    // --outGain does not reach the stems: when only a stem clips, its own level is the advice.
    r = render("loud.wav --sinesMix 6 --outGain -12 --clip clamp --stems-dir stems -o quiet.wav");
    // The output is 12 dB down and does not clip, while --sinesMix 6 lifts the sines stem past
    // full scale. The advice must name the stem and its own setting, not the output gain.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    for (const char* m : {"sines stem peaks at +5.", "a lower --sinesMix", "--float"})
        EXPECT_NE(r.err.find(m), std::string::npos) << m << ": " << r.err;
    for (const char* m : {"output peaks", "--outGain"})
        EXPECT_EQ(r.err.find(m), std::string::npos) << m << ": " << r.err;

    // Float output keeps the peaks and needs no warning.
    r = render("loud.wav --outGain 6 --float -o float.wav");
    // A float file can hold samples above 1, so nothing clips and stderr stays empty.
    EXPECT_EQ(r.err, "");
    const auto full = read("float.wav");

    // By default the whole file is scaled so that its peak is at full scale.
    r = render("loud.wav --outGain 6 --bits 24 -o rescaled.wav");
    EXPECT_EQ(r.err, "");
    // The default fit scales by 1 / 1.8, which is 20 × log10(1 / 1.8) ≈ -5.1 dB, reported on
    // stdout.
    EXPECT_NE(r.out.find("rescaled by -5."), std::string::npos) << r.out;
    const auto scaled = read("rescaled.wav");
    float peakFull = 0, peakScaled = 0;
    for (int i = 0; i < full.getNumSamples(); ++i)
    {
        peakFull = std::max(peakFull, std::abs(full.getSample(0, i)));
        peakScaled = std::max(peakScaled, std::abs(scaled.getSample(0, i)));
    }
    // The float render peaks above 1.7, while the rescaled one sits just under full scale, within
    // 0.001.
    EXPECT_GT(peakFull, 1.7f);
    EXPECT_LE(peakScaled, 1.0f);
    EXPECT_GT(peakScaled, 0.999f);
    // The rescaled 24-bit file must be the float file times one gain. Below -100 dB, only 24-bit
    // quantisation may remain.
    EXPECT_LT(residualDb(full.getReadPointer(0), scaled.getReadPointer(0), 0, full.getNumSamples()),
              -100.0);
}

// Rescaling scales the stems by the output's gain: the loudest of the four files decides, the
// stems still sum to the separation output (now scaled) and none of the files clips.
TEST_F(RenderTest, RescalingScalesTheStemsWithTheOutput)
{
    const auto in = testSignal(2, 44100.0, 2.0);
    write("in.wav", in, 44100.0);
    // Both mixes at +12 dB push the stems past full scale while the defaults otherwise hold.
    const std::string louder = " --sinesMix 12 --transientsMix 12";
    ASSERT_EQ(render("in.wav --float --stems-dir full -o full.wav" + louder).status, 0);
    const auto r =
        render("in.wav --bits 24 --clip rescale --stems-dir scaled -o scaled.wav" + louder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("rescaled by"), std::string::npos) << r.out;

    const char* const names[] = {"full.wav", "full/full-sines.wav", "full/full-transients.wav",
                                 "full/full-noise.wav"};
    const char* const scaledNames[] = {"scaled.wav", "scaled/scaled-sines.wav",
                                       "scaled/scaled-transients.wav", "scaled/scaled-noise.wav"};
    // full holds the float render, with samples free to exceed 1. scaled holds the 24-bit render
    // the renderer had to fit.
    Audio full[4], scaled[4];
    float fullPeak = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        full[k] = read(names[k]);
        scaled[k] = read(scaledNames[k]);
        ASSERT_EQ(scaled[k].getNumSamples(), in.getNumSamples()) << scaledNames[k];
        EXPECT_LE(decodedPeak(scaled[k]), 1.0f) << scaledNames[k];
        fullPeak = std::max(fullPeak, decodedPeak(full[k]));
    }
    // If nothing passed 1.5, the default fit would not need to act, and the comparisons below
    // would show nothing.
    ASSERT_GT(fullPeak, 1.5f) << "the settings make something clip";

    // One gain for all four, up to the 24-bit steps (libsndfile writes x * (2^23 - 1) and reads
    // back / 2^23).
    const float gain = 1.0f / fullPeak;
    // The test expects one gain, 1 / (the loudest file's peak), for all four files. 3e-7 is about
    // 2.5 steps of 2^-23 ≈ 1.19e-7.
    for (int k = 0; k < 4; ++k)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_NEAR(scaled[k].getSample(ch, i), gain * full[k].getSample(ch, i), 3e-7f)
                    << scaledNames[k] << " channel " << ch << " sample " << i;

    // The scaled stems summed through the all-pass must still match the scaled output within -40
    // dB, so scaling kept them consistent.
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<float> sum((size_t)in.getNumSamples());
        for (int i = 0; i < in.getNumSamples(); ++i)
            sum[(size_t)i] = scaled[1].getSample(ch, i) + scaled[2].getSample(ch, i) +
                             scaled[3].getSample(ch, i);
        const auto expected = throughCrossoverAllPass(sum.data(), in.getNumSamples(), 44100.0);
        EXPECT_LT(residualDb(expected.data(), scaled[0].getReadPointer(ch), 20000,
                             in.getNumSamples() - 20000),
                  -40.0);
    }
}

TEST_F(RenderTest, LossyOutputsAreClampedBeforeTheirEncoderOrFitAfterIt)
{
    // At +6 dB the sine peaks at 1.8; a lossy encoder given that keeps it.
    write("loud.wav", sine(2, 48000.0, 1.0, 440.0, 0.9f), 48000.0);
    // Each lossy encoder is checked in turn: Vorbis in Ogg, MP3 and Opus.
    for (const char* ext : {"ogg", "mp3", "opus"})
    {
        SCOPED_TRACE(ext);
        const juce::String clamped = juce::String("clamped.") + ext;
        const juce::String rescaled = juce::String("rescaled.") + ext;
        // Clamped input to the encoder still decodes above 1 where the codec overshoots. The
        // warning must say so on its one line.
        auto r = render(("loud.wav --outGain 6 --clip clamp -o " + clamped).toStdString());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("samples clamped before encoding"), std::string::npos) << r.err;

        // What a decoder sees: full scale and the encoder's overshoot, as the warning says.
        const float peak = decodedPeak(read(clamped));
        // Clamping limits the overshoot: the decoded peak stays below 1.2, against the unclamped
        // 1.8.
        EXPECT_LT(peak, 1.2f);
        const std::string said = "decoded, it peaks at ";
        const auto at = r.err.find(said);
        ASSERT_NE(at, std::string::npos) << r.err;
        // The warning prints the decoded peak in dB with one decimal, which is at most 0.05 from
        // the true value. 0.051 allows exactly that rounding.
        EXPECT_NEAR(std::strtod(r.err.c_str() + at + said.size(), nullptr), 20.0 * std::log10(peak),
                    0.051)
            << r.err;

        // By default scaled to fit as decoded, the encoder's overshoot allowed for.
        r = render(("loud.wav --outGain 6 -o " + rescaled).toStdString());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Fitting the 1.8 peak alone would take -5.1 dB. The reported gain must lie between -6.5
        // and -5 dB, which leaves room for overshoot.
        EXPECT_GT(reportedGain(r.out), std::pow(10.0, -6.5 / 20.0)) << r.out;
        EXPECT_LT(reportedGain(r.out), std::pow(10.0, -5.0 / 20.0)) << r.out;
        const float scaledPeak = decodedPeak(read(rescaled));
        // The decoded rescaled file must reach above 0.85 without passing 1, so the margin for
        // overshoot is not overly wide.
        EXPECT_GT(scaledPeak, 0.85f);
        EXPECT_LE(scaledPeak, 1.0f);
    }
}

namespace
{
/** Stereo material that peaks at exactly full scale, as mastered music does: a mix (bass and
    chords with harmonics, drums, noise) or a drum loop (kick, snare, hats). */
juce::AudioBuffer<float> fullScale(bool drumLoop, double rate, double seconds)
{
    // n frames per channel. Both channels get the same recipe with different seeds.
    const int n = (int)(rate * seconds);
    juce::AudioBuffer<float> b(2, n);
    for (int ch = 0; ch < 2; ++ch)
    {
        const unsigned seed = 11 + (unsigned)ch;
        auto recipe = signals::Recipe(rate, n).withSeed(seed);
        // The drum loop's clicks come every 0.5 s from 0.25 s and decay over 30 ms, like a snare
        // between kicks, under soft noise.
        if (drumLoop)
            recipe.withClicks(0.5, 0.5f, 0.25, 0.03).withNoise(0.01f);
        else
            recipe.withTones({55.0, 220.0, 277.2, 329.6}, 0.2f, 4)
                .withClicks(0.25, 0.4f)
                .withNoise(0.05f);
        auto x = signals::mixture(recipe).mix;
        if (drumLoop)
        {
            // Hats are a separate mixture: a 2 ms click every 0.125 s, with seed + 7 so their
            // bursts are independent of the snare's noise.
            const auto hats = signals::mixture(
                signals::Recipe(rate, n).withClicks(0.125, 0.2f, 0.0, 0.002).withSeed(seed + 7));
            // Each kick's phase has derivative 50 + 70 × e^(-t / 0.03) Hz, so it falls from 120 Hz
            // toward 50 Hz. Its amplitude is 0.9 × e^(-t / 0.12), it lasts 0.3 s, and one starts
            // every 0.5 s.
            for (int start = 0; start < n; start += (int)(rate * 0.5)) // the kick: a falling thump
                for (int i = 0; i < (int)(rate * 0.3) && start + i < n; ++i)
                {
                    const double t = i / rate;
                    const double phase =
                        2.0 * M_PI * (50.0 * t + 70.0 * 0.03 * (1 - std::exp(-t / 0.03)));
                    x[(size_t)(start + i)] += (float)(0.9 * std::exp(-t / 0.12) * std::sin(phase));
                }
            for (int i = 0; i < n; ++i)
                x[(size_t)i] += hats.mix[(size_t)i];
        }
        b.copyFrom(ch, 0, x.data(), n);
    }
    // getMagnitude looks at every channel, so after this gain the loudest sample of either channel
    // is exactly 1.0.
    b.applyGain(1.0f / b.getMagnitude(0, n));
    return b;
}

} // namespace

// Full-scale material at default settings and with a preset that raises the transients:
// integer and lossy files hold no clamped sample and decode within full scale. Each file is
// the float render times the one gain the summary gives, stems included, so the stems still
// sum: at unit levels, to the input times that gain. Lossy files are held to their level only,
// as their codecs change the waveform.
TEST_F(RenderTest, FullScaleMaterialIsScaledToFitNotClipped)
{
    // 48 kHz is a rate every encoder here accepts. This test checks fitting, not resampling.
    const double rate = 48000.0;
    struct Format
    {
        const char* ext;
        const char* args;
        double step; // of the samples; 0: lossy
    };
    // Integer and lossless rows carry the size of one sample step. The three lossy rows are held
    // only to their level.
    const Format formats[] = {
        {"wav", "--bits 16", 1.0 / 32768},
        {"wav", "--bits 24", 1.0 / 8388608},
        {"flac", "", 1.0 / 8388608},
        {"mp3", "", 0.0},
        {"ogg", "", 0.0},
        {"opus", "", 0.0},
    };
    // The second preset raises the transients, so more material passes full scale after
    // processing.
    const char* const presets[] = {"", " --preset 'Drum Attack'"};
    const char* const parts[] = {"", "-sines", "-transients", "-noise"};
    const auto decibels = [](double gain) { return 20.0 * std::log10(gain); };
    /** The stems added up, per channel. */
    const auto sumOfStems = [](const Audio* files)
    {
        // files[0] is the output and is left out. Indices 1 to 3 are the stems, summed per
        // channel.
        std::vector<std::vector<float>> sum(2,
                                            std::vector<float>((size_t)files[0].getNumSamples()));
        for (int k = 1; k < 4; ++k)
            for (int ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < sum[(size_t)ch].size(); ++i)
                    sum[(size_t)ch][i] += files[k].getSample(ch, (int)i);
        return sum;
    };
    // This counts renders where the summary gave a gain below 1. The final check needs most of the
    // 2 × 2 × 6 = 24 renders to have been fitted.
    int fitted = 0;
    for (const bool drumLoop : {false, true})
    {
        const auto input = fullScale(drumLoop, rate, 1.0);
        write("in.wav", input, rate);
        for (const char* preset : presets)
        {
            // A float render with the same settings is the reference, free to exceed 1. Its stems'
            // sum serves the sum checks.
            ASSERT_EQ(
                render(std::string("in.wav --float --stems-dir ref -o ref.wav") + preset).status,
                0);
            Audio reference[4];
            for (int k = 0; k < 4; ++k)
                reference[k] = read(k == 0 ? juce::String("ref.wav")
                                           : juce::String("ref/ref") + parts[k] + ".wav");
            const auto referenceSum = sumOfStems(reference);
            for (const auto& f : formats)
            {
                SCOPED_TRACE(std::string(drumLoop ? "drum loop" : "mix") + preset + " to ." +
                             f.ext + " " + f.args);
                const std::string out = std::string("out.") + f.ext;
                const auto r = render("in.wav --stems-dir out -o " + out + " " + f.args + preset);
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "") << "no clipping to report";
                // A gain of 1 means no rescale was reported. The comparisons below then expect the
                // file to equal the float reference up to its steps.
                const double gain = reportedGain(r.out);
                fitted += gain < 1.0 ? 1 : 0;
                Audio written[4];
                for (int k = 0; k < 4; ++k)
                {
                    const auto name = k == 0 ? juce::String(out)
                                             : juce::String("out/out") + parts[k] + "." + f.ext;
                    written[k] = read(name);
                    ASSERT_EQ(written[k].getNumSamples(), input.getNumSamples()) << name;
                    EXPECT_LE(decodedPeak(written[k]), 1.0f) << name;
                }
                const auto sum = sumOfStems(written);

                // A lossy file and its stems' sum must sit within 1 dB of the reference level
                // times the reported gain. Waveforms are not compared.
                if (f.step == 0.0)
                {
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const int n = input.getNumSamples();
                        EXPECT_NEAR(decibels(rms(written[0].getReadPointer(ch), 0, n) /
                                             rms(reference[0].getReadPointer(ch), 0, n)),
                                    decibels(gain), 1.0);
                        EXPECT_NEAR(decibels(rms(sum[(size_t)ch].data(), 0, n) /
                                             rms(referenceSum[(size_t)ch].data(), 0, n)),
                                    decibels(gain), 1.0);
                    }
                    continue;
                }

                // The gain applied, fitted on the output: the summary rounds it to 0.1 dB.
                double xy = 0, xx = 0;
                // This is the least-squares gain of the written output on the float reference over
                // both channels: what was really applied.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < input.getNumSamples(); ++i)
                    {
                        xy += (double)reference[0].getSample(ch, i) * written[0].getSample(ch, i);
                        xx += (double)reference[0].getSample(ch, i) * reference[0].getSample(ch, i);
                    }
                const double applied = xy / xx;
                // The summary rounds to 0.1 dB, so the true gain may differ by up to 0.05 dB. 0.06
                // leaves a small margin.
                EXPECT_NEAR(decibels(applied), decibels(gain), 0.06);
                // Only the format's steps differ: libsndfile truncates to them, which leaves
                // 0.58 of a step (rms) per file and three of those in the sum.
                const auto error = [&](const float* x, const float* y)
                {
                    double e = 0;
                    for (int i = 0; i < input.getNumSamples(); ++i)
                        e += (y[i] - applied * x[i]) * (y[i] - applied * x[i]);
                    return std::sqrt(e / input.getNumSamples()) / f.step;
                };
                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int k = 0; k < 4; ++k)
                        EXPECT_LT(
                            error(reference[k].getReadPointer(ch), written[k].getReadPointer(ch)),
                            0.7)
                            << "file " << k << ", channel " << ch;
                    // Three stems, each off by up to about 0.6 step rms, add to more in the sum,
                    // so the bound is 2.0 steps.
                    EXPECT_LT(error(referenceSum[(size_t)ch].data(), sum[(size_t)ch].data()), 2.0)
                        << "the stems' sum, channel " << ch;
                    // Only at unit levels do the stems add back to the input, scaled. A residual
                    // under -60 dB shows no part was lost or doubled.
                    if (preset[0] == '\0')
                    {
                        EXPECT_LT(residualDb(input.getReadPointer(ch), sum[(size_t)ch].data(), 0,
                                             input.getNumSamples()),
                                  -60.0)
                            << "at unit levels the stems sum to the input, channel " << ch;
                    }
                }
            }
        }
    }
    // At least 12 of the 24 renders must have been fitted, so the test does not pass on material
    // that never needed a gain.
    EXPECT_GE(fitted, 12) << "the material passes full scale in most cases";
}

TEST_F(RenderTest, EqualRendersAreEqualFiles)
{
    write("in.wav", testSignal(2, 48000.0, 1.0), 48000.0);
    const char* const outputs[] = {
        "float.wav --float", "int.wav", "float.aiff --float", "out.flac", "out.ogg",
        "out.opus",          "out.mp3"};
    // Each output goes into the given folder with its stems, seven outputs and 28 files per
    // folder.
    auto renderAll = [&](const std::string& folder)
    {
        for (const char* o : outputs)
            ASSERT_EQ(render("in.wav --stems-dir " + folder + " -o " + folder + o).status, 0) << o;
    };
    // A second apart: the float WAV's PEAK chunk held the time in seconds.
    renderAll("a/");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    renderAll("b/");
    int compared = 0;
    // ignoreHiddenFiles skips hidden entries. Every visible file in a/ must have a byte-identical
    // twin in b/.
    for (const auto& entry : juce::RangedDirectoryIterator(
             file("a"), false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
    {
        const auto name = entry.getFile().getFileName();
        EXPECT_TRUE(entry.getFile().hasIdenticalContentTo(file("b/" + name))) << name;
        ++compared;
    }
    // 7 outputs times 4 files (output and three stems) gives 28. A missing stem or an extra file
    // would change the count.
    EXPECT_EQ(compared, 7 * 4);
}

TEST_F(RenderTest, ATruncatedInputRendersWhatIsThereWithAWarning)
{
    write("whole.wav", testSignal(2, 44100.0, 1.0), 44100.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    juce::MemoryBlock bytes;
    file("whole.wav").loadFileAsData(bytes);
    // The audio data is 44100 frames × 2 channels × 2 bytes = 176400 bytes, so the remainder is
    // the header.
    const size_t header = bytes.getSize() - 44100 * 4;
    // Cut inside a frame: the header's promise is still 44100 frames.
    file("cut.wav").replaceWithData(bytes.getData(), header + 33075 * 4 + 3);

    // The cut keeps 33075 whole frames plus 3 bytes of the next. The header still promises 44100,
    // so 11025 frames, 0.25 s, are missing.
    const auto r = render("cut.wav --float -o out.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("promises 44100 samples but the file holds 33075"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("0.25 s missing"), std::string::npos) << r.err;
    // The partial frame is dropped: the output holds only the whole frames that were read.
    EXPECT_EQ(read("out.wav").getNumSamples(), 33075);

    // A FLAC cut short ends in a broken frame; what precedes it renders.
    write("whole.flac", testSignal(2, 44100.0, 1.0), 44100.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    juce::MemoryBlock flacBytes;
    file("whole.flac").loadFileAsData(flacBytes);
    // A FLAC cut at 60% of its bytes ends inside a frame. The renderer must warn, and keep what
    // decodes before the break.
    file("cut.flac").replaceWithData(flacBytes.getData(), flacBytes.getSize() * 6 / 10);
    const auto flac = render("cut.flac --float -o flac.wav");
    EXPECT_EQ(flac.status, 0) << flac.err;
    EXPECT_NE(flac.err.find("damaged: the header promises 44100 samples"), std::string::npos)
        << flac.err;
    const int kept = read("flac.wav").getNumSamples();
    // The kept length must be well above zero and short of the full 44100 frames.
    EXPECT_GT(kept, 10000);
    EXPECT_LT(kept, 44100);
}

// Many MP3s (those sox and lame -t write) have no gapless header and so no exact length: they
// are read to their last frame, and are damaged only when cut short of what a header promises.
TEST_F(RenderTest, AnMp3IsReadToItsLastFrameWithOrWithoutALengthHeader)
{
    write("whole.mp3", testSignal(2, 44100.0, 2.0), 44100.0,
          SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file("whole.mp3").loadFileAsData(bytes));
    const auto* data = static_cast<const unsigned char*>(bytes.getData());
    ASSERT_EQ(data[0], 0xff); // the first frame holds the header: MPEG-1 layer III here
    // In an MPEG-1 layer III frame header, the top four bits of the third byte index the bitrate,
    // and its bit 1 is the padding bit.
    const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    // The frame length is 144 × bitrate / rate plus padding. For example, 128 kbit/s at 44100 Hz
    // gives 144 × 128000 / 44100 = 417 bytes, or 418 when padded.
    const size_t headerFrame =
        (size_t)(144 * kbps[data[2] >> 4] * 1000 / 44100 + ((data[2] >> 1) & 1));
    // Dropping the first frame removes the header that records the exact length, so plain.mp3 is
    // an MP3 with no length header.
    file("plain.mp3").replaceWithData(data + headerFrame, bytes.getSize() - headerFrame);
    // Keeping the first 40% of the bytes keeps the header's promise of 88200 samples while cutting
    // the audio short.
    file("cut.mp3").replaceWithData(data, bytes.getSize() * 4 / 10);

    struct Case
    {
        const char* input;
        int minFrames, maxFrames; // without the header, the encoder's delay and padding stay
        const char* warning;      // nullptr: none
    };
    // Each layer III frame holds 1152 samples. Without the header the encoder's delay and padding
    // stay, up to three frames' worth past the 88200.
    const Case cases[] = {
        {"whole.mp3", 88200, 88200, nullptr},
        {"plain.mp3", 88200, 88200 + 3 * 1152, nullptr},
        {"cut.mp3", 20000, 50000, "damaged: the header promises 88200 samples but the file holds"},
    };
    for (const auto& c : cases)
    {
        const auto r = render(std::string(c.input) + " --float -o out.wav");
        EXPECT_EQ(r.status, 0) << c.input << ": " << r.err;
        if (c.warning == nullptr)
        {
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.input << ": " << r.err;
        }
        else
        {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.input << ": " << r.err;
        }
        const int frames = read("out.wav").getNumSamples();
        EXPECT_GE(frames, c.minFrames) << c.input;
        EXPECT_LE(frames, c.maxFrames) << c.input;
    }
}

TEST_F(RenderTest, FormatsFollowTheExtensions)
{
    const auto audio = testSignal(2, 48000.0, 0.5);
    // Each input format in kFileFormats must render, with the default settings, to a 24-bit WAV in
    // from/ of the input's decoded length.
    for (const auto& f : kFileFormats)
    {
        const std::string name = std::string("in.") + f.ext;
        write(name, audio, 48000.0, f.format);
        const auto r = render(name + " -o from/");
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        const auto out = read(juce::String("from/in.wav"));
        EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24) << name;
        EXPECT_EQ(out.getNumSamples(), read(name).getNumSamples()) << name;
        file("from/in.wav").deleteFile();
    }

    struct Output
    {
        const char* args;
        int format;
    };
    // Extension, --bits and --format choose the format, in any letter case. --quality and
    // --bitrate-mode do not change the container's format codes.
    const Output outputs[] = {
        {"-o o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"-o o.WAV --bits 16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"-o o.wav --float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"-o o.aiff --bits 32f", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"-o o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"-o o.flac --bits 16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"-o o.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"-o o.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"-o o.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"-o folder/ --format flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"-o folder/ --format .FLAC --bits 16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"-o o.mp3 --quality 0 --bitrate-mode constant", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"-o o.mp3 --quality 10 --bitrate-mode average", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const auto& o : outputs)
    {
        const auto r = render(std::string("in.wav ") + o.args);
        EXPECT_EQ(r.status, 0) << o.args << ": " << r.err;
        juce::File written;
        // The pattern matches o.* and the in.flac that folder/ outputs get. The recursive search
        // finds whichever file this case wrote.
        for (const auto& entry : juce::RangedDirectoryIterator(dir, true, "o.*;in.flac"))
            written = entry.getFile();
        const auto out = read(written.getRelativePathFrom(dir));
        EXPECT_EQ(out.format, o.format) << o.args;
        EXPECT_EQ(out.getNumChannels(), 2) << o.args;
        EXPECT_EQ(out.getNumSamples(), 24000) << o.args;
        written.deleteFile();
    }

    // Each pairs a setting with a format it does not fit, or gives an unknown extension or value.
    // Every case must fail on one line.
    for (const char* args :
         {"in.wav -o o.xyz", "in.wav -o o.flac --float", "in.wav -o o.ogg --bits 16",
          "in.wav -o o.wav --bits 8", "in.wav -o noextension", "in.wav -o o.opus --quality 11",
          "in.wav -o o.wav --quality 5", "in.wav -o o.opus --bitrate-mode constant",
          "in.wav -o o.mp3 --bitrate-mode fast", "in.wav -o o.wav --separation offline"})
    {
        const auto r = render(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(lines(r.err), 1) << args << ": " << r.err;
        // Only the outputs these cases would write are checked, because the valid outputs above
        // were deleted after reading.
        EXPECT_EQ(file("o.opus").exists() || file("o.xyz").exists() || file("noextension").exists(),
                  false)
            << args;
    }
}

TEST_F(RenderTest, QualitySetsTheSizeOfLossyFiles)
{
    write("in.wav", testSignal(2, 48000.0, 2.0), 48000.0);
    for (const char* ext : {"ogg", "opus", "mp3"})
    {
        SCOPED_TRACE(ext);
        juce::int64 sizes[3] = {};
        // Three qualities, lowest, default and highest, must give strictly growing file sizes for
        // each lossy encoder.
        const int qualities[3] = {0, 8, 10};
        for (int k = 0; k < 3; ++k)
        {
            const auto name = "q" + juce::String(qualities[k]) + "." + ext;
            ASSERT_EQ(render(("in.wav -o " + name + " --quality " + juce::String(qualities[k]))
                                 .toStdString())
                          .status,
                      0);
            sizes[k] = file(name).getSize();
        }
        EXPECT_LT(sizes[0], sizes[1]);
        EXPECT_LT(sizes[1], sizes[2]);
        // The default is quality 8.
        ASSERT_EQ(render(std::string("in.wav -o default.") + ext).status, 0);
        // With no --quality, the file must be byte-identical to an explicit --quality 8.
        EXPECT_TRUE(file(juce::String("default.") + ext)
                        .hasIdenticalContentTo(file(juce::String("q8.") + ext)));
    }
}

// Opus at the default quality lands at the usual transparent rates (160 kbit/s in stereo, half
// in mono) and its header keeps the input's own rate, though it always codes at 48 kHz. Full-
// scale input decodes within full scale, though resampling can raise its peaks.
TEST_F(RenderTest, OpusDefaultsToATransparentRateAndKeepsTheInputRate)
{
    struct Case
    {
        double rate;
        int channels;
        double minKbps, maxKbps;
    };
    const Case cases[] = {
        {44100, 2, 128, 192}, {48000, 2, 128, 192}, {22050, 1, 64, 96}, {96000, 2, 128, 192}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channel(s)");
        const double seconds = 3.0;
        auto input = testSignal(c.channels, c.rate, seconds);
        // The input is normalised to a peak of exactly 1, so any decoded peak above 1 would come
        // from the encoding.
        input.applyGain(1.0f / input.getMagnitude(0, input.getNumSamples()));
        write("in.wav", input, c.rate);
        const auto r = render("in.wav -o out.opus");
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_LE(decodedPeak(read("out.opus")), 1.0f);
        // Bit rate from file size: bytes × 8 / 3 s / 1000. This includes the container overhead.
        const double kbps = (double)file("out.opus").getSize() * 8.0 / seconds / 1000.0;
        EXPECT_GE(kbps, c.minKbps);
        EXPECT_LE(kbps, c.maxKbps);

        juce::MemoryBlock bytes;
        ASSERT_TRUE(file("out.opus").loadFileAsData(bytes));
        const auto* data = static_cast<const unsigned char*>(bytes.getData());
        // The Ogg Opus identification header starts with the 8-byte OpusHead magic. Bytes 12 to 15
        // after it hold the input sample rate, little-endian.
        const auto* head = std::search(data, data + bytes.getSize(), "OpusHead", "OpusHead" + 8);
        ASSERT_LT(head + 16, data + bytes.getSize());
        // The bytes are put together explicitly in little-endian order, so the result does not
        // depend on the test machine's byte order.
        const uint32_t recorded = (uint32_t)head[12] | (uint32_t)head[13] << 8 |
                                  (uint32_t)head[14] << 16 | (uint32_t)head[15] << 24;
        EXPECT_EQ(recorded, (uint32_t)c.rate);
        // Decoding gives 48000 Hz for inputs above 24 kHz and 24000 Hz below, while the header
        // keeps the input's own rate.
        EXPECT_EQ(read("out.opus").rate, c.rate > 24000 ? 48000.0 : 24000.0);
    }
}

TEST_F(RenderTest, TagsTravelToTheOutputAndStems)
{
    // Values in the same order as ids: the title comes first, which is the only tag the stems
    // change.
    const char* const tagged[] = {"Song", "Band", "Record", "2024", "Take two", "7", "Rock"};
    const int ids[] = {SF_STR_TITLE,   SF_STR_ARTIST,      SF_STR_ALBUM, SF_STR_DATE,
                       SF_STR_COMMENT, SF_STR_TRACKNUMBER, SF_STR_GENRE};
    const auto audio = testSignal(1, 48000.0, 0.3);
    // Missing tags and unopenable files both read as empty strings, so the comparisons below need
    // no special cases.
    auto tagsOf = [&](const juce::String& name)
    {
        std::vector<std::string> tags;
        SF_INFO info{};
        SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
        for (const int id : ids)
        {
            const char* value = f != nullptr ? sf_get_string(f, id) : nullptr;
            tags.emplace_back(value != nullptr ? value : "");
        }
        if (f != nullptr)
            sf_close(f);
        return tags;
    };
    // What each format holds: the tags that survive libsndfile writing and reading it.
    std::map<std::string, std::vector<bool>> holds;
    for (const auto& f : kFileFormats)
    {
        // Each format is probed by writing all seven tags with libsndfile and reading them back.
        // holds records which tags survive.
        const auto name = juce::String("tagged.") + f.ext;
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = f.format;
        SNDFILE* out = sf_open(path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << f.ext;
        for (size_t t = 0; t < std::size(ids); ++t)
            sf_set_string(out, ids[t], tagged[t]);
        sf_writef_float(out, audio.getReadPointer(0), audio.getNumSamples());
        sf_close(out);
        const auto back = tagsOf(name);
        for (size_t t = 0; t < std::size(ids); ++t)
            holds[f.ext].push_back(back[t] == tagged[t]);
    }
    // FLAC must keep all seven tags, so at least one format pair is checked in full.
    ASSERT_EQ(holds["flac"], std::vector<bool>(std::size(ids), true));

    // Every input format goes to every output format, 36 renders, each with its three stems.
    for (const auto& in : kFileFormats)
        for (const auto& out : kFileFormats)
        {
            const auto input = juce::String("tagged.") + in.ext;
            const auto output = juce::String(in.ext) + "-out." + out.ext;
            ASSERT_EQ(render(("-q " + input + " -o " + output + " --stems-dir stems").toStdString())
                          .status,
                      0)
                << in.ext << " to " << out.ext;
            // The stems' titles get the part in parentheses after the input's title. The output
            // keeps the title unchanged.
            const juce::String suffixes[] = {"", " (sines)", " (transients)", " (noise)"};
            const juce::String names[] = {
                output, "stems/" + juce::String(in.ext) + "-out-sines." + out.ext,
                "stems/" + juce::String(in.ext) + "-out-transients." + out.ext,
                "stems/" + juce::String(in.ext) + "-out-noise." + out.ext};
            for (int n = 0; n < 4; ++n)
            {
                const auto got = tagsOf(names[n]);
                for (size_t t = 0; t < std::size(ids); ++t)
                {
                    // Only tags that both the input's and the output's format keep through
                    // libsndfile are compared.
                    if (holds[in.ext][t] && holds[out.ext][t])
                    {
                        EXPECT_EQ(got[t], std::string(tagged[t]) +
                                              (t == 0 ? suffixes[n].toStdString() : ""))
                            << in.ext << " to " << names[n] << ", tag " << t;
                    }
                }
            }
        }
}

TEST_F(RenderTest, RatesAnEncoderRefusesAreResampled)
{
    struct Case
    {
        const char* ext;
        double rate;
        double fileRate;
    };
    // Opus accepts only some rates, so 44100 and 22050 go up and 96000 goes down. MP3 here tops
    // out at 48000. Ogg Vorbis keeps 96000, and rates already accepted pass unchanged.
    const Case cases[] = {
        {"opus", 44100, 48000}, {"opus", 22050, 24000}, {"opus", 96000, 48000},
        {"opus", 48000, 48000}, {"mp3", 96000, 48000},  {"mp3", 88200, 48000},
        {"mp3", 44100, 44100},  {"ogg", 96000, 96000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.ext) + " at " + std::to_string((int)c.rate));
        const auto in = sine(2, c.rate, 1.0, 1000.0, 0.5f);
        write("in.wav", in, c.rate);
        const auto r = render(std::string("in.wav --stems-dir stems -o out.") + c.ext);
        ASSERT_EQ(r.status, 0) << r.err;
        // stdout must mention resampling exactly when the file's rate differs from the input's.
        EXPECT_EQ(r.out.find("resampled to") != std::string::npos, c.fileRate != c.rate) << r.out;
        for (const auto& name :
             {juce::String("out.") + c.ext, juce::String("stems/out-sines.") + c.ext})
        {
            const auto out = read(name);
            EXPECT_EQ(out.rate, c.fileRate) << name;
            // As long as the input, in time, and at its level.
            EXPECT_NEAR(out.getNumSamples(), c.fileRate, 2) << name;
            const int n = out.getNumSamples();
            // Over the middle half of the file the tone's rms must stay within 0.3 dB of 0.5 / √2,
            // its level before resampling.
            EXPECT_NEAR(20.0 * std::log10(rms(out.getReadPointer(0), n / 4, 3 * n / 4) /
                                          (0.5 / std::sqrt(2.0))),
                        0.0, 0.3)
                << name;
        }
        file("stems").deleteRecursively();
    }
}

TEST_F(RenderTest, CommandLineConventions)
{
    auto r = render("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("xqzev-render ", 0), 0u) << r.out;

    // No input: what is missing, then how the command goes.
    for (const char* args : {"", "--stems", "-o rendered/ --stems --sinesMix -3"})
    {
        // With no input, the renderer exits with status 2 and prints the exact two lines: the
        // error and the usage. Other options do not change them or create folders.
        r = render(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.err, "xqzev-render: error: no input given: name audio files, folders or - for "
                         "stdin\nUsage: xqzev-render [options] input... (--help lists the "
                         "options)\n")
            << args;
        EXPECT_FALSE(file("out").exists());
    }

    r = render("--help");
    ASSERT_EQ(r.status, 0);
    // Every line of --help must fit 80 columns.
    for (const auto& line : juce::StringArray::fromLines(juce::String(r.out)))
        EXPECT_LE(line.length(), 80) << line;

    // An input named with a leading dash would read as an option. "--" ends the options, so it is
    // taken as a file.
    write("-odd.wav", testSignal(1, 44100.0, 0.5), 44100.0);
    ASSERT_EQ(render("--float --sinesMix -6 -o a.wav -- -odd.wav").status, 0);
    // The "=" forms must mean the same as the spaced forms: b.wav must match a.wav sample for
    // sample.
    ASSERT_EQ(render("--float --sinesMix=-6 --output=b.wav -- -odd.wav").status, 0);
    EXPECT_TRUE(identical(read("a.wav"), read("b.wav")));

    // A folder renders its audio files, -r those of its subfolders too, mirrored below -o.
    file("album/disc2").createDirectory();
    write("album/one.wav", testSignal(1, 44100.0, 0.3), 44100.0);
    write("album/disc2/two.flac", testSignal(1, 44100.0, 0.3), 44100.0,
          SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    file("album/notes.txt").replaceWithText("not audio");
    // Without -r a folder renders only its own audio files. notes.txt and disc2's files are left
    // out.
    ASSERT_EQ(render("album -o flat/").status, 0);
    EXPECT_TRUE(file("flat/one.wav").existsAsFile());
    EXPECT_FALSE(file("flat/disc2").exists());
    ASSERT_EQ(render("-r album -o tree/ --jobs 1").status, 0);
    EXPECT_TRUE(file("tree/one.wav").existsAsFile());
    EXPECT_TRUE(file("tree/disc2/two.wav").existsAsFile());

    // --stems is a switch: the word after it is an input, never the stems' folder.
    write("speech.wav", testSignal(1, 44100.0, 0.3), 44100.0);
    // --stems takes no value, so album/ and speech.wav are both inputs. Stems go beside each
    // output under rendered/, and nothing goes into the input folder.
    ASSERT_EQ(render("-q -r -o rendered/ --stems album/ speech.wav").status, 0);
    for (const char* name :
         {"one", "one-sines", "disc2/two", "disc2/two-noise", "speech", "speech-transients"})
        EXPECT_TRUE(file("rendered/" + std::string(name) + ".wav").existsAsFile()) << name;
    EXPECT_FALSE(file("album/speech-sines.wav").exists());
    // The older spelling with a folder still works.
    ASSERT_EQ(render("-q speech.wav -o s.wav --stems=parts").status, 0);
    EXPECT_TRUE(file("parts/s-noise.wav").existsAsFile());

    // -o with one file for a tree, zero jobs, a value on a switch, --demo with an input, an empty
    // folder and a non-numeric block must each fail on one line.
    for (const char* args : {"-r album -o one-file.wav", "--jobs 0 album", "--muteNoise=1 album",
                             "--demo album", "empty-folder", "--block=x album"})
    {
        file("empty-folder").createDirectory();
        r = render(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(lines(r.err), 1) << args << ": " << r.err;
        EXPECT_FALSE(file("one-file.wav").exists());
    }
}

TEST_F(RenderTest, SavedStateIsWrittenOnlyWhenEveryValueIsValid)
{
    write("in.wav", testSignal(1, 44100.0, 0.3), 44100.0);
    // --sinesMix 20 is out of range. The whole command must fail before writing either the state
    // or the output.
    const auto r = render("in.wav -o out.wav --sinesMix 20 --save-state s.xqzev");
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(file("s.xqzev").exists());
    EXPECT_FALSE(file("out.wav").exists());
}

namespace
{
/** The pinned renders' input. Its samples are part of the pins, so it keeps a generator of its
    own: a tone per channel, bursts of noise four times a second and noise. */
juce::AudioBuffer<float> pinnedInput(int channels, double rate, double seconds)
{
    // n frames per channel. One generator serves both channels, so channel 1 draws its noise after
    // all of channel 0's.
    const int n = (int)(rate * seconds);
    juce::AudioBuffer<float> b(channels, n);
    // The fixed seed and the order of draws are part of the samples, so the pinned hashes depend
    // on both.
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 0.05f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            // A burst covers the first 200 samples of every 11025. At 44100 Hz that is four times
            // a second, while the spacing in samples stays the same at 96 kHz.
            const float burst = (i % 11025) < 200 ? 4.0f * g(rng) : 0.0f;
            b.setSample(ch, i,
                        0.3f * (float)std::sin(2.0 * M_PI * (800.0 + 300.0 * ch) * i / rate) +
                            burst + g(rng));
        }
    return b;
}

/** FNV-1a over the bits of every sample (a float file's header holds the time of writing). */
uint64_t hashSamples(const Audio& a)
{
    // The 64-bit FNV-1a starting value. Each sample's four bytes are folded in with the 64-bit FNV
    // prime.
    uint64_t h = 1469598103934665603ull;
    for (const auto& channel : a.channels)
        for (float v : channel)
        {
            uint32_t bits = 0;
            // memcpy reads the float's bits without aliasing through a pointer cast, so NaN
            // payloads and signed zeros hash as stored.
            std::memcpy(&bits, &v, sizeof bits);
            // Bytes are taken low to high by shifting, so the hash does not depend on the
            // machine's byte order.
            for (int b = 0; b < 4; ++b)
                h = (h ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
        }
    return h;
}

/** FFTW picks its code by what the processor offers, and its last bits follow: pinned hashes
    hold on processors that offer the same. */
std::string vectorUnits()
{
    // __builtin_cpu_init must run before __builtin_cpu_supports gives reliable answers.
    __builtin_cpu_init();
    std::string units;
    if (__builtin_cpu_supports("avx512f"))
        units += "avx512f ";
    if (__builtin_cpu_supports("avx2"))
        units += "avx2 ";
    if (__builtin_cpu_supports("avx"))
        units += "avx ";
    // The units are listed in a fixed order, widest first, ending with sse2, so two machines with
    // the same units give the same string.
    return units + "sse2";
}

/** The renderer's promise written out the plain way, as a reference: one processor for all
    channels with the render's saved state and whole frames, fed 512-sample blocks of the input
    between the latency's length of silence on each side; the output and the three parts start
    twice the latency in. */
std::array<Audio, 4> renderInProcess(const juce::AudioBuffer<float>& in, double rate,
                                     const juce::MemoryBlock& state)
{
    // A fresh processor with mono or stereo buses to match the input, its state loaded before it
    // is prepared.
    XQZEVAudioProcessor p;
    const int numChannels = in.getNumChannels();
    const auto set =
        numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    p.setBusesLayout(layout);
    p.setStateInformation(state.getData(), (int)state.getSize());
    // Non-realtime mode with frame spreading off gives the whole-frame processing that the doc
    // comment's reference describes.
    p.setNonRealtime(true);
    p.setFrameSpreading(false);
    p.prepareToPlay(rate, 512);
    // The latency is read after prepareToPlay, because it depends on the rate and block size given
    // there.
    const int latency = p.getLatency();
    const int n = in.getNumSamples();

    std::array<Audio, 4> out;
    for (auto& a : out)
        a.channels.assign((size_t)numChannels, {});
    juce::AudioBuffer<float> block(numChannels, 512);
    juce::MidiBuffer midi;
    // The latency's worth of silence on both sides. For example, with a latency of 1000, input
    // sample 0 enters at 1000 and leaves at 2000, where the kept output starts. total - 2000 = n
    // samples are kept.
    const int total = n + 2 * latency;
    for (int start = 0; start < total; start += 512)
    {
        const int len = std::min(512, total - start);
        // The final block may be shorter than 512. Resizing with avoidReallocating reuses the
        // buffer, and clear zeroes the padding.
        block.setSize(numChannels, len, false, false, true);
        block.clear();
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < len; ++i)
            {
                // at is the input sample due at this position. Before the latency and after the
                // input's end it is silence.
                const int at = start + i - latency;
                if (at >= 0 && at < n)
                    block.setSample(ch, i, in.getSample(ch, at));
            }
        p.processBlock(block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int k = 0; k < 4; ++k)
            {
                // Index 0 is the processed block. 1 to 3 take the engine's per-channel part
                // buffers in kParts order: sines, transients, noise.
                const float* samples =
                    k == 0 ? block.getReadPointer(ch)
                           : p.getEngine().getPart(ch, kParts[(size_t)k - 1]).data();
                auto& dest = out[(size_t)k].channels[(size_t)ch];
                for (int i = 0; i < len; ++i)
                    if (start + i >= 2 * latency)
                        dest.push_back(samples[i]);
            }
        }
    }
    return out;
}
} // namespace

// Speed work must change no sample. Renders of a fixture (stereo at 44.1 kHz, mono at 96 kHz,
// with stems and settings away from the defaults) are held on every machine against a reference
// made in the same run by a plain loop over the processor: that guards the renderer's own path
// (chunks, threads, priming, trimming, files) wherever the tests run. The samples themselves
// follow FFTW's code for the processor's vector units, so the pinned hashes, which guard the
// signal path's arithmetic, hold where the units are those they were pinned with. A deliberate
// change of the output updates the pins in a commit of its own (last: the transforms above
// 8192 points computed as passes, whose butterflies round differently from FFTW's whole
// transform; at 44.1 and 48 kHz the transforms stay whole and the renders as they were).
TEST_F(RenderTest, PinnedRendersAreUnchanged)
{
    const std::string pinnedUnits = "avx512f avx2 avx sse2";
    // The pins hold only on a machine with the same units. The comparison with the in-process
    // reference runs everywhere.
    const bool pinsApply = vectorUnits() == pinnedUnits;
    if (!pinsApply)
        std::cout << "pins taken with " << pinnedUnits << ", this processor has " << vectorUnits()
                  << ": only the reference is checked\n";

    struct Case
    {
        double rate;
        int channels;
        double seconds;
        const char* options;
        uint64_t out, sines, transients, noise;
    };
    // Two fixtures: stereo at 44.1 kHz and mono at 96 kHz, each with settings away from the
    // defaults and four pinned hashes for output and stems.
    const Case cases[] = {
        {44100.0, 2, 3.0, "--sinesMix 3 --noiseMix -6 --wetFreq 300", 0x1f7c64d7eccf5081,
         0xe8cf37a1df35740b, 0xbc34e69f63465b8c, 0x304fe0decc7d16cf},
        {96000.0, 1, 1.5, "--transientsMix -4 --outGain -2", 0xd4f312680bc63099, 0xbf6bb6db88f548af,
         0x5d8d6c69e7c3a2d9, 0x9f897e6b3ded2a7d},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz");
        const auto input = pinnedInput(c.channels, c.rate, c.seconds);
        write("pin.wav", input, c.rate);
        ASSERT_EQ(render(std::string("pin.wav --float --stems-dir stems -o out.wav --save-state "
                                     "pin.xqzev ") +
                         c.options)
                      .status,
                  0);
        const Audio files[] = {read("out.wav"), read("stems/out-sines.wav"),
                               read("stems/out-transients.wav"), read("stems/out-noise.wav")};
        juce::MemoryBlock state;
        ASSERT_TRUE(file("pin.xqzev").loadFileAsData(state));
        // The reference uses the state the render saved, so both sides run the same settings from
        // the same parsing.
        const auto reference = renderInProcess(input, c.rate, state);
        const uint64_t pinned[] = {c.out, c.sines, c.transients, c.noise};
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_EQ(files[k].getNumSamples(), input.getNumSamples()) << "file " << k;
            // The renderer's files must equal the plain loop's output sample for sample, whatever
            // the machine's vector units.
            EXPECT_TRUE(files[k].channels == reference[(size_t)k].channels)
                << "file " << k << " differs from the processor's own output";
            // A hash mismatch prints the new value in hex.
            if (pinsApply)
            {
                EXPECT_EQ(hashSamples(files[k]), pinned[k])
                    << "file " << k << ": 0x" << std::hex << hashSamples(files[k]) << std::dec;
            }
        }
        file("out.wav").deleteFile();
        file("stems").deleteRecursively();
    }
}
