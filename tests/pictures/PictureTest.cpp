/*
 * Tests the spectrogram and averaged-spectrum pictures, both by running the command-line renderer
 * on WAV files in the fixture's folder and by driving SpectrogramPicture directly. A synthetic
 * scene places a tone, clicks and a noise burst at known times. brightness samples the rendered
 * image at a given time and frequency, located through the picture's own layout, so the checks
 * follow the layout when it changes. Other tests check label boxes for overlap and size, the
 * time-axis format for each length, and that refused renders leave no files behind.
 */
#include "RenderFixture.h"
#include "SpectrogramPicture.h"
#include "TestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sys/wait.h>

namespace
{
constexpr double kRate = 44100.0;

class PictureTest : public ::testing::Test, public RenderFolder
{
protected:
    // Every command line gets "-q" in front of it, and only the exit status is kept.
    int renderQuietly(const std::string& args) const { return render("-q " + args).status; }

    juce::Image load(const char* name) const
    {
        // file() resolves the name inside the fixture's folder. A missing or undecodable file
        // gives an invalid image, and the size assertions then fail.
        return juce::ImageFileFormat::loadFrom(file(name));
    }
};

/** Four seconds: a steady 1 kHz tone throughout, drum-like hits at 0.5 s and 1.5 s, and a
    burst of noise from 2.5 to 3.5 s. */
std::vector<float> scene()
{
    // A fixed seed of 3 makes the noise, and so the rendered picture, the same on every run.
    const auto parts = signals::mixture(signals::Recipe(kRate, (int)(4 * kRate))
                                            .withTones({1000.0}, 0.25f)
                                            .withClicks(1.0, 0.8f, 0.5, 0.005)
                                            .withNoise(0.1f)
                                            .withSeed(3));
    // The mix starts from the tone alone. Clicks are kept only before 2 s, which leaves the hits
    // at 0.5 and 1.5 s, and noise is kept only in [2.5, 3.5).
    std::vector<float> y = parts.parts[Part::sines];
    for (size_t i = 0; i < y.size(); ++i)
    {
        const double t = (double)i / kRate;
        // For example, at t=3.0 (i=132300) the sample is tone plus noise, and at t=2.2 it is the
        // tone alone.
        y[i] += (t < 2.0 ? parts.parts[Part::transients][i] : 0.0f) +
                (t >= 2.5 && t < 3.5 ? parts.parts[Part::noise][i] : 0.0f);
    }
    return y;
}

/** Mean brightness of a panel's pixels around a time (s) and a frequency (Hz). */
float brightness(const juce::Image& image, const SpectrogramPicture& layout, int panel,
                 double seconds, double hz)
{
    // x walks right from the panel's left edge to the first column at or after the time, stopping
    // one short of the right edge. y walks up from the bottom row to the first row at or above the
    // frequency. A request out of range stops at the panel's edge.
    const auto area = layout.getPanelArea(panel);
    int x = area.getX();
    while (x < area.getRight() - 1 && layout.timeAt(x) < seconds)
        ++x;
    int y = area.getBottom() - 1;
    while (y > area.getY() && layout.frequencyAt(panel, y) < hz)
        --y;
    float sum = 0.0f;
    int n = 0;
    // Averages a 5x3 patch of 15 pixels around the found point, so that a single dark pixel does
    // not decide the result. The patch reaches two columns and one row on each side.
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
        {
            sum += image.getPixelAt(x + dx, y + dy).getPerceivedBrightness();
            ++n;
        }
    return sum / (float)n;
}
} // namespace

TEST_F(PictureTest, SpectrogramShowsWhatWentWhere)
{
    const auto y = scene();
    write("scene.wav", y, kRate);
    // Renders through the command-line program; a non-zero exit stops the test before the picture
    // is loaded.
    ASSERT_EQ(renderQuietly("scene.wav -o out.wav --spectrogram sg.png"), 0);
    const auto image = load("sg.png");
    ASSERT_EQ(image.getWidth(), SpectrogramPicture::kDefaultWidth);
    ASSERT_EQ(image.getHeight(), SpectrogramPicture::kDefaultHeight);
    // The layout is rebuilt from the same rate, length and image size, so brightness can map
    // seconds and hertz to pixels of the rendered file.
    const SpectrogramPicture layout(kRate, (juce::int64)y.size(), image.getWidth(),
                                    image.getHeight());
    // Panel indices 0 to 3 as this test reads them: input, sines, transients, noise.
    enum { input, sines, transients, noise };

    // The tone: in the input and the sines at 1 kHz, not in the other parts, not elsewhere.
    for (const int panel : {input, sines})
        EXPECT_GT(brightness(image, layout, panel, 1.0, 1000.0), 0.6f) << panel;
    // The tone is a pure 1 kHz sine, so 3 kHz must stay dark in the sines panel.
    EXPECT_LT(brightness(image, layout, sines, 1.0, 3000.0), 0.3f);
    for (const int panel : {transients, noise})
        EXPECT_LT(brightness(image, layout, panel, 1.0, 1000.0), 0.35f) << panel;

    // The hits: in the transients, over a wide band, at their times only.
    for (const double hit : {0.51, 1.51})
        EXPECT_GT(brightness(image, layout, transients, hit, 6000.0),
                  brightness(image, layout, transients, hit + 0.25, 6000.0) + 0.2f)
            << hit;

    // The noise: in the noise part while it lasts.
    EXPECT_GT(brightness(image, layout, noise, 3.0, 6000.0),
              brightness(image, layout, noise, 2.0, 6000.0) + 0.2f);
    // The noise must land in the noise part and not leak into the sines panel at the same time and
    // band.
    EXPECT_GT(brightness(image, layout, noise, 3.0, 6000.0),
              brightness(image, layout, sines, 3.0, 6000.0) + 0.1f);
}

TEST_F(PictureTest, LabelsKeepApartAtEverySize)
{
    const auto signal = scene();
    // The sizes run from the minimum through two wide shapes to the maximum square. Each size is
    // tried with a length of 0.2 s and one of an hour.
    for (const auto& size : {std::pair{SpectrogramPicture::kMinWidth, SpectrogramPicture::kMinHeight},
                             std::pair{1200, 900}, std::pair{3000, 700},
                             std::pair{SpectrogramPicture::kMaxSize, SpectrogramPicture::kMaxSize}})
    {
        for (const double seconds : {0.2, 3600.0})
        {
            // The picture is told the length (0.2 s or 3600 s), but the same 4 s scene is fed, so
            // the time axis follows the stated length.
            SpectrogramPicture picture(kRate, (juce::int64)(seconds * kRate), size.first,
                                       size.second);
            const float* channels[1] = {signal.data()};
            picture.addInput(channels, 1, (int)signal.size());
            const auto image = picture.draw();
            const auto& boxes = picture.getLabelBoxes();
            // Every size must show more than 20 labels. Each box must lie inside the image, be at
            // least 9 px tall, and overlap no other box, checked pair by pair.
            EXPECT_GT(boxes.size(), 20u);
            const juce::Rectangle<float> bounds(0, 0, (float)image.getWidth(),
                                                (float)image.getHeight());
            for (size_t i = 0; i < boxes.size(); ++i)
            {
                EXPECT_TRUE(bounds.contains(boxes[i])) << size.first << "x" << size.second;
                EXPECT_GE(boxes[i].getHeight(), 9.0f);
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(boxes[i].intersects(boxes[j]))
                        << size.first << "x" << size.second << " " << seconds << " s: label "
                        << i << " and " << j;
            }
        }
    }
}

TEST_F(PictureTest, TimeIsLabelledAsTheLengthCallsFor)
{
    struct Case
    {
        double seconds;
        const char* title;
        std::vector<std::string> labels; // some of those expected
    };
    // The length picks the format: 4 s is shown in seconds, 1800 s (30 min) as m:ss, and 9000 s
    // (2.5 h) as h:mm:ss. Only some of the expected labels are listed.
    const Case cases[] = {
        {4.0, "Time (s)", {"0.0", "0.5", "1.0", "4.0"}},
        {1800.0, "Time (m:ss)", {"0:00", "5:00", "10:00", "30:00"}},
        {2.5 * 3600.0, "Time (h:mm:ss)", {"0:00:00", "0:30:00", "1:00:00", "2:30:00"}},
    };
    for (const auto& c : cases)
    {
        SpectrogramPicture picture(kRate, (juce::int64)(c.seconds * kRate), 1200, 900);
        // draw() is called with no input and its image is discarded; only the labels it records
        // are checked.
        picture.draw();
        const auto& labels = picture.getLabels();
        std::string drawn;
        // All labels are joined with "|" for the failure message.
        for (const auto& l : labels)
            drawn += l + "|";
        for (const auto& expected : c.labels)
            EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end())
                << c.seconds << " s: " << expected << " in " << drawn;
        EXPECT_NE(std::find(labels.begin(), labels.end(), c.title), labels.end()) << c.seconds;
    }
}

TEST_F(PictureTest, AveragedSpectrumOfAFileThatEndsInSilence)
{
    // One second of tone, then three of silence: the display's last frame would be empty.
    auto signal = signals::tone((int)kRate, kRate, 1000.0, 0.5f);
    // Zero-padded to 4 s, so that the last three seconds are silence.
    signal.resize((size_t)(4 * kRate), 0.0f);
    write("tone.wav", signal, kRate);
    // An all-zero file of the same length is the baseline for how many pixels a spectrum of
    // nothing lights.
    write("silence.wav", std::vector<float>(signal.size(), 0.0f), kRate);
    ASSERT_EQ(renderQuietly("tone.wav -o a.wav --spectrum tone.png --spectrum-size 928x396"), 0);
    ASSERT_EQ(
        renderQuietly("silence.wav -o b.wav --spectrum silence.png --spectrum-size 928x396"), 0);

    // Counts pixels brighter than 0.3. The tone must light over 2000 more of them than silence
    // does, even though most of its frames are empty.
    auto lit = [](const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt(x, y).getBrightness() > 0.3f ? 1 : 0;
        return n;
    };
    const auto tone = load("tone.png");
    ASSERT_EQ(tone.getWidth(), 928);
    EXPECT_GT(lit(tone), lit(load("silence.png")) + 2000);

    // Shorter than one analysis frame, a spectrogram would be blank.
    write("one.wav", std::vector<float>{0.5f}, kRate);
    // Every one of these must fail: the too-short input, and the sizes 200x80, 320x240 and
    // 9000x900.
    for (const char* args : {"one.wav -o c.wav --spectrogram p.png",
                             "tone.wav -o c.wav --spectrum p.png --spectrum-size 200x80",
                             "tone.wav -o c.wav --spectrogram p.png --spectrogram-size 320x240",
                             "tone.wav -o c.wav --spectrogram p.png --spectrogram-size 9000x900"})
    {
        EXPECT_NE(renderQuietly(args), 0) << args;
        // A refused render must leave neither the picture nor the audio output behind.
        EXPECT_FALSE(dir.getChildFile("p.png").exists()) << args;
        EXPECT_FALSE(dir.getChildFile("c.wav").exists()) << args;
    }
}
