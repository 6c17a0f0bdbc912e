#include "EditorFixture.h"

#include "Axis.h"
#include "Curve.h"
#include "VectorSpectrumView.h"
#include "ZEVSpectrum.h"

#include <malloc.h>

namespace
{
struct KnobPlace
{
    const char* id;
    juce::Rectangle<int> bounds;
    juce::Point<int> centre; // of the knob drawing, in editor pixels
    const char* label;
};

const KnobPlace knobPlaces[] = {
    {"sinesMix", {48, 230, 72, 117}, {84, 266}, "0.0 dB"},
    {"transientsMix", {196, 230, 72, 117}, {232, 266}, "0.0 dB"},
    {"noiseMix", {342, 230, 72, 117}, {378, 266}, "0.0 dB"},
    {"outGain", {342, 406, 72, 81}, {378, 424}, "0.0 dB"},
    {"wetFreq", {49, 406, 72, 81}, {85, 424}, "20 Hz"},
    {"wetGain", {196, 406, 72, 81}, {232, 424}, "0.0 dB"},
};

bool isKnobBody(juce::Colour c)
{
    return near(c, 0x19, 0x19, 0x3b, 10);
}

// The spectrum area right of the legend, so that the legend's line samples don't count.
const juce::Rectangle<int> curveArea{70, 0, 394, 196};
} // namespace

TEST_F(EditorFixture, ShowsLiveSpectrumKnobsAndArtwork)
{
    startAudio();
    auto& ed = openEditor();
    EXPECT_EQ(ed.getWidth(), 464);
    EXPECT_EQ(ed.getHeight(), 553);

    // The curves rise from the floor with the smoothing; give the 30 Hz timer a few seconds.
    auto* model = ed.getSpectrumModel();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            const auto& y = model->getCurve(Part::sines)->getYValues();
            return !y.empty() && *std::max_element(y.begin(), y.end()) > 100.0f;
        }));
    pump(1200);

    const auto shot = captureEditor();
    ASSERT_TRUE(shot.isValid());
    ASSERT_EQ(shot.getBounds(), juce::Rectangle<int>(0, 0, 464, 553));
    {
        juce::FileOutputStream out(juce::File(XQZEV_SCREENSHOT));
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(shot, out);
    }

    // Grid, axis labels and the three curves in their colours. The grid's vertical lines are
    // the dim grey columns of the band above the curves.
    int gridColumns = 0;
    for (int x = curveArea.getX(); x < curveArea.getRight(); ++x)
        if (countPixels(shot, {x, 0, 1, 30},
                        [](juce::Colour c)
                        { return near(c, 36, 36, 36, 24) && c.getSaturation() < 0.1f; }) >= 20)
            ++gridColumns;
    EXPECT_GE(gridColumns, 6) << "grid";
    EXPECT_GT(countPixels(shot, {0, 0, 464, 198},
                          [](juce::Colour c) { return near(c, 255, 255, 255, 40); }),
              60)
        << "labels";
    EXPECT_GT(countPixels(shot, curveArea,
                          [](juce::Colour c)
                          {
                              return c.getRed() > 90 && c.getBlue() > 90 && c.getGreen() < 50 &&
                                     std::abs(c.getRed() - c.getBlue()) < 40;
                          }),
              400)
        << "sines, magenta";
    EXPECT_GT(countPixels(shot, curveArea,
                          [](juce::Colour c)
                          { return near(c, 64, 64, 64, 14) || near(c, 128, 128, 128, 14); }),
              400)
        << "noise, grey";
    EXPECT_GT(
        countPixels(shot, curveArea, [](juce::Colour c) { return near(c, 200, 200, 255, 30); }),
        150)
        << "out, light blue";

    for (const auto& k : knobPlaces)
    {
        SCOPED_TRACE(k.id);
        auto& knob = child<RotarySliderWithValue>(k.id);
        EXPECT_EQ(knob.getBounds(), k.bounds);
        EXPECT_EQ(knob.getValueLabel().getText(), k.label);
        EXPECT_TRUE(isKnobBody(shot.getPixelAt(k.centre.x, k.centre.y)));
        // The value in grey below the knob.
        const auto label = knob.getValueLabel().getBounds() + knob.getPosition();
        EXPECT_GT(
            countPixels(shot, label, [](juce::Colour c) { return near(c, 0x93, 0x93, 0x93, 30); }),
            20);
    }

    // Background: a caption, the top tick of a ring, the emblem; then the name plate, the
    // version text and the help button.
    const auto light = [](juce::Colour c) { return c.getBrightness() > 0.6f; };
    EXPECT_GT(countPixels(shot, {60, 306, 48, 14}, light), 20) << "SINES";
    EXPECT_GT(countPixels(shot, {80, 217, 9, 12},
                          [](juce::Colour c) { return c.getBrightness() > 0.3f; }),
              3)
        << "tick ring";
    EXPECT_GT(countPixels(shot, {15, 520, 24, 24},
                          [](juce::Colour c) { return near(c, 0x6a, 0x6a, 0xff, 40); }),
              10)
        << "emblem";
    EXPECT_EQ(child<PlugNameComponent>("plugName").getBounds(),
              juce::Rectangle<int>(167, 524, 130, 14));
    EXPECT_GT(countPixels(shot, {167, 524, 130, 14}, light), 60) << "name plate";
    EXPECT_GT(countPixels(shot, {370, 525, 50, 25},
                          [](juce::Colour c) { return near(c, 0x93, 0x93, 0x93, 40); }),
              10)
        << "version";
    EXPECT_EQ(child<HelpButton>("help").getBounds(), juce::Rectangle<int>(430, 523, 20, 20));
    EXPECT_GT(countPixels(shot, {430, 523, 20, 20},
                          [](juce::Colour c) { return near(c, 0x19, 0x19, 0x3b, 10); }),
              40)
        << "help button";
}

TEST_F(EditorFixture, KeepsItsSizeWhateverTheHostAsks)
{
    auto& ed = openEditor();
    const juce::Rectangle<int> requests[] = {{0, 0, 800, 600}, {0, 0, 200, 100}, {0, 0, 464, 600}};
    for (const auto& r : requests)
    {
        ed.setSize(r.getWidth(), r.getHeight());
        EXPECT_EQ(ed.getWidth(), 464);
        EXPECT_EQ(ed.getHeight(), 553);
    }
    ed.setScaleFactor(2.0f);
    pump(100);
    EXPECT_EQ(ed.getBounds().getWidth(), 464);
    EXPECT_EQ(ed.getBounds().getHeight(), 553);
    EXPECT_EQ(child<SpectrumComponentGL>("spectrum").getBounds(),
              juce::Rectangle<int>(0, 0, 464, 198));
}

// Hosts prepare first and open the editor later: the display must show the rate in use from
// the start, not 44.1 kHz until the next change.
TEST_F(EditorFixture, OpensAtTheRateOfThePreparedProcessor)
{
    struct Case
    {
        double rate;
        float bound;
        bool shows40k;
    };
    for (const auto& c : {Case{48000.0, 24000.0f, false}, Case{96000.0, 48000.0f, true}})
    {
        SCOPED_TRACE(c.rate);
        processor->prepareToPlay(c.rate, blockSize);
        // No message loop runs before the checks: nothing may arrive later to fix it.
        editor.reset(dynamic_cast<XQZEVAudioProcessorEditor*>(processor->createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);

        const auto* axis = editor->getSpectrumView()->getHAxis();
        ASSERT_NE(axis, nullptr);
        EXPECT_FLOAT_EQ(axis->getMaxValue(), c.bound);
        const auto* model = editor->getSpectrumModel();
        for (auto* curve :
             {model->getCurve(Part::noise), model->getCurve(Part::sines), model->getOutCurve()})
        {
            Scale::Type type;
            float lo = 0.0f;
            float hi = 0.0f;
            curve->getXScale(&type, &lo, &hi);
            EXPECT_FLOAT_EQ(hi, c.bound);
        }
        bool has40k = false;
        for (const auto& tick : axis->getData())
            has40k = has40k || tick.label == "40kHz";
        EXPECT_EQ(has40k, c.shows40k);
        closeEditor();
    }
}

TEST_F(EditorFixture, FollowsSampleRateChangesOnlyWhileOpen)
{
    auto& ed = openEditor();
    auto* outCurve = ed.getSpectrumModel()->getOutCurve();
    const auto maxFrequency = [&]
    {
        Scale::Type type;
        float lo = 0.0f;
        float hi = 0.0f;
        outCurve->getXScale(&type, &lo, &hi);
        return hi;
    };
    EXPECT_FLOAT_EQ(maxFrequency(), 22050.0f);

    // As a host does: prepared on a thread of its own.
    std::thread([&] { processor->prepareToPlay(48000.0, blockSize); }).join();
    EXPECT_TRUE(pumpUntil([&] { return maxFrequency() == 24000.0f; }));

    // A change on its way to the message thread when the editor closes must not reach it.
    std::thread([&] { processor->prepareToPlay(96000.0, blockSize); }).join();
    closeEditor();
    pump(200);

    // And with the editor gone the processor calls nobody.
    std::thread([&] { processor->prepareToPlay(44100.0, blockSize); }).join();
    pump(100);
}

namespace
{
/** Bytes the allocator has handed out and not got back, in all arenas and mappings: unlike the
    resident size, free memory kept by the allocator or by Mesa does not count. */
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

TEST_F(EditorFixture, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    startAudio();
    const int desktopComponents = juce::Desktop::getInstance().getNumComponents();

    const auto cycle = [&](int i)
    {
        auto& ed = openEditor();
        // Every few cycles long enough for a frame or two, otherwise close at once.
        pump((i % 5 == 0) ? 250 : 30);
        EXPECT_EQ(ed.getWidth(), 464);
        closeEditor();
    };

    for (int i = 0; i < 5; ++i)
        cycle(i);
    const auto before = heapInUse();
    for (int i = 5; i < 50; ++i)
        cycle(i);
    pump(300);
    const auto after = heapInUse();

    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopComponents);
    EXPECT_EQ(processor->getActiveEditor(), nullptr);
    // An editor holds megabytes (GL context, its font copy, images): one leaked per cycle would
    // add tens of megabytes. Measured, the heap grows by about 1 kB per cycle.
    EXPECT_LT((long)after - (long)before, 2L << 20) << before << " bytes before, " << after;

    // The last one still works.
    auto& ed = openEditor();
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            const auto& y = ed.getSpectrumModel()->getOutCurve()->getYValues();
            return *std::max_element(y.begin(), y.end()) > 50.0f;
        }));
}
