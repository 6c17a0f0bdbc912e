/*
 * Drives a real editor through EditorFixture: clicks, double clicks, typing and mouse moves arrive
 * as input through X. The tests then read back the parameters, the controls' state and captured
 * screenshots. Before each check, pump or pumpUntil runs the message loop so input is delivered
 * and repaints happen. The tests cover the six solo and mute switches, knob reset and typed
 * values, the emblem that hides the spectrum, tooltips with the help button, and each editor's own
 * look and feel.
 */
#include "EditorFixture.h"

namespace
{
// Component IDs of the six switches. The same strings are their parameter IDs, since child and
// rawValue both take them.
const char* const toggleIDs[] = {"soloSines",      "muteSines", "soloTransients",
                                 "muteTransients", "soloNoise", "muteNoise"};

juce::Point<int> centreOf(const juce::Component& c)
{
    // The bounds are in the parent's coordinates, which for the editor's direct children are the
    // editor's own.
    return c.getBounds().getCentre();
}

juce::Point<int> knobCentre(RotarySliderWithValue& knob)
{
    // The rotary part's bounds are relative to the knob, so the knob's position is added to give
    // the editor coordinates that clicks need.
    return knob.getPosition() + knob.getRotarySlider().getBounds().getCentre();
}
} // namespace

TEST_F(EditorFixture, TogglesFollowTheirParametersBothWays)
{
    startAudio();
    openEditor();

    for (const auto* id : toggleIDs)
    {
        SCOPED_TRACE(id);
        auto& box = child<BitmapCheckBox>(id);
        // Every switch must start off, or the clicks below would test the wrong direction.
        ASSERT_FALSE(box.isChecked());

        // A click sends the new state to the parameter at once.
        // (The wait only matters on a slow machine, where X delivers the click late.)
        clickAt(centreOf(box));
        EXPECT_TRUE(pumpUntil([&] { return box.isChecked(); }, 5000));
        EXPECT_EQ(rawValue(*processor, id), 1.0f);
        clickAt(centreOf(box));
        EXPECT_TRUE(pumpUntil([&] { return !box.isChecked(); }, 5000));
        EXPECT_EQ(rawValue(*processor, id), 0.0f);

        // Host automation arrives on another thread.
        auto* parameter = processor->getParameterState().getParameter(id);
        // 0.6 and 0.4 lie on either side of the switch's rounding at 0.5.
        std::thread([&] { parameter->setValueNotifyingHost(0.6f); }).join();
        EXPECT_TRUE(pumpUntil([&] { return box.isChecked(); }));
        std::thread([&] { parameter->setValueNotifyingHost(0.4f); }).join();
        EXPECT_TRUE(pumpUntil([&] { return !box.isChecked(); }));

        // And from the message thread, as a host's own GUI would.
        parameter->setValueNotifyingHost(1.0f);
        // From the message thread the box follows at once, with no pumping.
        EXPECT_TRUE(box.isChecked());
        parameter->setValueNotifyingHost(0.0f);
        EXPECT_FALSE(box.isChecked());
    }

    // The on picture is drawn: a light letter on the navy square.
    auto& soloNoise = child<BitmapCheckBox>("soloNoise");
    // Lets the box repaint, then counts pixels brighter than 0.7 inside it. The switch is off
    // after the loop, so one click turns it on, and the count must rise by more than 10.
    const auto letterPixels = [&]
    {
        pump(150);
        return countPixels(captureEditor(), soloNoise.getBounds(),
                           [](juce::Colour c) { return c.getBrightness() > 0.7f; });
    };
    const int off = letterPixels();
    clickAt(centreOf(soloNoise));
    const int on = letterPixels();
    EXPECT_GT(on, off + 10);
}

TEST_F(EditorFixture, DoubleClickRestoresTheEditorsDefault)
{
    openEditor();
    struct Case
    {
        const char* id;
        float moved;
        float expected;
    };
    // Each knob is moved off its default and then double-clicked. wetFreq returns to 20, the
    // others to 0.
    const Case cases[] = {{"sinesMix", 5.0f, 0.0f},    {"transientsMix", -7.5f, 0.0f},
                          {"noiseMix", 11.0f, 0.0f},   {"outGain", -3.0f, 0.0f},
                          {"wetFreq", 1000.0f, 20.0f}, {"wetGain", 4.0f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        setRaw(*processor, c.id, c.moved);
        // Pumping lets the knob catch up with the parameter before its position is read.
        pump(50);
        auto& knob = child<RotarySliderWithValue>(c.id);
        EXPECT_NEAR(knob.getSlider().getValue(), c.moved, 1e-3);

        clickAt(knobCentre(knob), 2);
        EXPECT_TRUE(pumpUntil([&] { return rawValue(*processor, c.id) == c.expected; }))
            << rawValue(*processor, c.id);
    }

    // A disabled knob ignores it.
    auto& sines = child<RotarySliderWithValue>("sinesMix");
    // The value is moved off the default first, so a reset would show as a change back to 0.
    setRaw(*processor, "sinesMix", 5.0f);
    sines.getSlider().setEnabled(false);
    clickAt(knobCentre(sines), 2);
    pump(200);
    EXPECT_EQ(rawValue(*processor, "sinesMix"), 5.0f);
}

TEST_F(EditorFixture, TypedValuesSetTheKnob)
{
    openEditor();
    struct Case
    {
        const char* id;
        float start;
        const char* typed;
        float expected;
        const char* shown;
    };
    // '40' is above sinesMix's range and is clamped to 12, and 'abc' reads as 0.
    const Case cases[] = {
        {"sinesMix", 1.0f, "6 dB", 6.0f, "6.0 dB"},
        {"sinesMix", 1.0f, "40", 12.0f, "12.0 dB"},
        {"sinesMix", 3.0f, "abc", 0.0f, "0.0 dB"},
        {"noiseMix", 1.0f, "-3.27", -3.27f, "-3.3 dB"},
        {"wetFreq", 20.0f, "1000 Hz", 1000.0f, "1000 Hz"},
        {"wetFreq", 20.0f, "2k", 2000.0f, "2000 Hz"},
        {"wetFreq", 20.0f, "2 kHz", 2000.0f, "2000 Hz"},
        {"wetFreq", 20.0f, "2000 Hz", 2000.0f, "2000 Hz"},
        // No change of value: the label still shows the value, not what was typed.
        {"wetFreq", 20.0f, "5", 20.0f, "20 Hz"},
        {"outGain", 6.0f, "6", 6.0f, "6.0 dB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " <- " + c.typed);
        auto& knob = child<RotarySliderWithValue>(c.id);
        setRaw(*processor, c.id, c.start);
        pump(50);

        auto& label = knob.getValueLabel();
        clickAt(label.getBounds().getCentre() + knob.getPosition());
        ASSERT_TRUE(pumpUntil([&] { return label.getCurrentTextEditor() != nullptr; }, 5000));
        // ctrl+a selects the label's text so that the typed value replaces it. --clearmodifiers
        // keeps held keys from changing the input, and --delay 20 paces the keystrokes.
        shell(xdotool + " key --clearmodifiers ctrl+a type --delay 20 -- '" +
              juce::String(c.typed) + "'");
        shell(xdotool + " key Return");
        // Return commits the text, and the editor closing shows the label has taken it.
        EXPECT_TRUE(pumpUntil([&] { return label.getCurrentTextEditor() == nullptr; }, 5000));

        EXPECT_TRUE(pumpUntil(
            [&] { return std::abs(rawValue(*processor, c.id) - c.expected) < 1e-4f; }, 5000))
            << rawValue(*processor, c.id);
        EXPECT_TRUE(pumpUntil([&] { return label.getText() == c.shown; }, 5000)) << label.getText();
    }
}

// The bars emblem at the bottom left is a button: it hides the spectrum (and its analysis) and
// shows it again, with a tooltip saying so.
TEST_F(EditorFixture, TheEmblemShowsAndHidesTheSpectrum)
{
    auto& ed = openEditor();
    auto& emblem = child<SpectrumSwitch>("spectrumSwitch");
    // The emblem sits at a fixed place and size in the editor.
    EXPECT_EQ(emblem.getBounds(), juce::Rectangle<int>(15, 520, 24, 24));
    EXPECT_TRUE(emblem.getTooltip().contains("spectrum")) << emblem.getTooltip();
    auto& spectrum = child<juce::Component>("spectrum");
    EXPECT_TRUE(ed.isSpectrumShown());
    // While the spectrum is shown, the processor keeps its display analysis running.
    EXPECT_TRUE(processor->isDisplayActive());

    clickAt(emblem.getBounds().getCentre());
    ASSERT_TRUE(pumpUntil([&] { return !ed.isSpectrumShown(); }, 5000));
    EXPECT_FALSE(spectrum.isVisible());
    EXPECT_FALSE(processor->isDisplayActive());
    pump(100);
    const auto shot = captureEditor();
    // With the spectrum hidden, more than 50 pixels of that colour in the top area show a message
    // drawn in its place.
    EXPECT_GT(countPixels(shot, {0, 0, 464, 198},
                          [](juce::Colour c) { return near(c, 0x6e, 0x6e, 0x80, 30); }),
              50)
        << "says how to bring it back";

    clickAt(emblem.getBounds().getCentre());
    ASSERT_TRUE(pumpUntil([&] { return ed.isSpectrumShown(); }, 5000));
    EXPECT_TRUE(spectrum.isVisible());
    EXPECT_TRUE(processor->isDisplayActive());
}

TEST_F(EditorFixture, TooltipsAndHelpButtonFollowTheMouse)
{
    auto& ed = openEditor();
    auto& help = child<HelpButton>("help");
    // JUCE shows tooltips only in the active application: a click on the background makes it so.
    clickAt({232, 392});

    moveTo(centreOf(help));
    // Moving onto the button must register as hovering before its picture is checked.
    EXPECT_TRUE(help.isMouseOverButton());
    pump(100);
    auto shot = captureEditor();
    EXPECT_GT(countPixels(shot, help.getBounds(),
                          [](juce::Colour c) { return near(c, 0x6a, 0x6a, 0xff, 20); }),
              40)
        << "highlighted picture";

    // The tooltip of the knob under the mouse, in our look.
    auto& knob = child<RotarySliderWithValue>("transientsMix");
    moveTo(knobCentre(knob));
    EXPECT_FALSE(help.isMouseOverButton());

    // The editor holds its TooltipWindow as a child, so the loop looks for it among the children.
    juce::TooltipWindow* tip = nullptr;
    for (auto* c : ed.getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*>(c))
            tip = t;
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return tip->isVisible(); }, 5000));
    // The tooltip must be drawn with CustomLookAndFeel, not JUCE's default.
    EXPECT_NE(dynamic_cast<CustomLookAndFeel*>(&tip->getLookAndFeel()), nullptr);
    pump(150);

    const auto tipBounds = tip->getBounds();
    EXPECT_TRUE(ed.getLocalBounds().contains(tipBounds));
    // Right of and below the mouse: the knob is in the upper half, left of the centre line.
    EXPECT_EQ(tipBounds.getX(), knobCentre(knob).x + 24);
    EXPECT_EQ(tipBounds.getY(), knobCentre(knob).y + 6);
    shot = captureEditor();
    // More than half the inner pixels, three in from the edge, must have the box colour, and over
    // 30 the text colour.
    EXPECT_GT(countPixels(shot, tipBounds.reduced(3),
                          [](juce::Colour c) { return near(c, 0x19, 0x19, 0x3b, 6); }),
              tipBounds.reduced(3).getWidth() * tipBounds.reduced(3).getHeight() / 2)
        << "dark box";
    EXPECT_GT(countPixels(shot, tipBounds.reduced(3),
                          [](juce::Colour c) { return near(c, 0xd1, 0xd8, 0xdf, 30); }),
              30)
        << "text";
}

TEST_F(EditorFixture, EachEditorKeepsItsOwnLook)
{
    auto& first = openEditor();
    // A second editor is made and destroyed while the first stays open. Afterwards the first
    // editor and its knobs must still hold a CustomLookAndFeel, so destroying one editor never
    // takes another's look with it.
    auto secondProcessor = std::make_unique<XQZEVPlugin>();
    std::unique_ptr<juce::AudioProcessorEditor> second(secondProcessor->createEditorIfNeeded());
    ASSERT_NE(second, nullptr);

    second.reset();
    EXPECT_NE(dynamic_cast<CustomLookAndFeel*>(&first.getLookAndFeel()), nullptr);
    EXPECT_NE(dynamic_cast<CustomLookAndFeel*>(
                  &child<RotarySliderWithValue>("sinesMix").getLookAndFeel()),
              nullptr);
}
