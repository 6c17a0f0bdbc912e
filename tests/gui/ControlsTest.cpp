/*
 * Tests the custom controls on their own, outside an editor: the rotary slider's power mapping,
 * the knob's layout, printing, parsing and double-click reset, the bitmap check box with its
 * parameter attachment, and the name plate's sizing. The attachment tests build a real processor.
 * They run the message loop with pump and pumpUntil so that updates posted from other threads can
 * arrive.
 */
#include "BinaryData.h"
#include "BitmapCheckBox.h"
#include "BitmapCheckBoxAttachment.h"
#include "MessageLoop.h"
#include "PlugNameComponent.h"
#include "PluginProcessor.h"
#include "RotarySliderWithValue.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Builds an event on c from the main mouse source, with c as both event and originating component.
// Positions, modifiers and pen values are zeroed, and the current time serves as both event and
// mouse-down time. clicks sets the click count, and the final false marks the mouse as not
// dragged.
juce::MouseEvent mouseEvent(juce::Component& c, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            {},
            {},
            {},
            {},
            {},
            {},
            {},
            &c,
            &c,
            now,
            {},
            now,
            clicks,
            false};
}
} // namespace

TEST(CustomRotarySlider, PowerSpreadsTheRangeOverTheTravel)
{
    CustomRotarySlider knob(SLIDER_SMALL);
    knob.setRange(20.0, 20000.0, 1.0);
    // With power 0.25 the proportion is ((v - 20) / 19980) to the power 0.25. So 1000 gives about
    // 0.471 and 100 about 0.251, giving the low end most of the travel.
    knob.setPower(0.25);
    EXPECT_NEAR(knob.valueToProportionOfLength(1000.0), 0.471, 0.001);
    EXPECT_NEAR(knob.valueToProportionOfLength(100.0), 0.251, 0.001);
    EXPECT_DOUBLE_EQ(knob.valueToProportionOfLength(20.0), 0.0);
    EXPECT_DOUBLE_EQ(knob.valueToProportionOfLength(20000.0), 1.0);
    for (double v : {20.0, 21.0, 100.0, 440.0, 1000.0, 12345.0, 20000.0})
        EXPECT_NEAR(knob.proportionOfLengthToValue(knob.valueToProportionOfLength(v)), v, 1e-6 * v);

    // Dragging uses the same mapping: half the travel is not half the range.
    knob.setValue(knob.proportionOfLengthToValue(0.5));
    // The inverse raises the proportion to the power 4: half the travel is 20 + 0.0625 * 19980,
    // about 1269.
    EXPECT_NEAR(knob.getValue(), 20.0 + std::pow(0.5, 4.0) * 19980.0, 1.0);

    CustomRotarySlider linear(SLIDER_BIG);
    linear.setRange(-12.0, 12.0, 0.1);
    // Without setPower the mapping stays linear: 6 is 18 of the 24 units above -12, which gives
    // 0.75.
    EXPECT_DOUBLE_EQ(linear.valueToProportionOfLength(6.0), 0.75);
}

TEST(RotarySliderWithValue, LaysOutKnobAndLabel)
{
    struct Case
    {
        SliderSize size;
        int height;
        juce::Rectangle<int> knob;
        juce::Rectangle<int> label;
    };
    // In both sizes the label is a 20-pixel strip across the full width at the bottom. The small
    // knob is 36 pixels square, centred at x 18, and the big one fills the width.
    const Case cases[] = {
        {SLIDER_SMALL, 81, {18, 0, 36, 36}, {0, 61, 72, 20}},
        {SLIDER_BIG, 117, {0, 0, 72, 72}, {0, 97, 72, 20}},
    };
    for (const auto& c : cases)
    {
        RotarySliderWithValue knob("dB", c.size);
        knob.setBounds(0, 0, 72, c.height);
        EXPECT_EQ(knob.getSlider().getBounds(), c.knob);
        EXPECT_EQ(knob.getValueLabel().getBounds(), c.label);
    }
}

TEST(RotarySliderWithValue, PrintsTheValueAtTheStepsResolution)
{
    struct Case
    {
        const char* unit;
        double step;
        double value;
        const char* shown;
    };
    // The decimals follow the step, not the value. With step 0.1, -3.27 prints -3.3 and 12 prints
    // 12.0. With step 1, 999.6 rounds to 1000.
    const Case cases[] = {
        {"dB", 0.1, -3.27, "-3.3 dB"},  {"dB", 0.1, 12.0, "12.0 dB"},
        {"Hz", 1.0, 999.6, "1000 Hz"},  {"Hz", 1.0, 20.0, "20 Hz"},
        {"dB", 0.01, 1.234, "1.23 dB"},
    };
    for (const auto& c : cases)
    {
        RotarySliderWithValue knob(c.unit, SLIDER_SMALL);
        knob.setRange(-20000.0, 20000.0, c.step);
        // A finer slider step, as the parameter attachment sets, keeps the printed resolution.
        knob.getSlider().setRange(-20000.0, 20000.0, 0.0001);
        knob.getSlider().setValue(c.value, juce::sendNotificationSync);
        EXPECT_EQ(knob.getValueLabel().getText(), c.shown);
    }
}

// What a user types into a knob's label: a number with or without its unit, a "k" for
// thousands. Text that is no number reads 0, which the knob then clamps to its range.
TEST(RotarySliderWithValue, ReadsTypedNumbersWithUnitsAndThousands)
{
    struct Case
    {
        const char* typed;
        double value;
    };
    // '1e3' is read with its exponent, while '2 e' stops at the lone e and gives 2. A unit before
    // the number, as in 'Hz 2000', gives 0, as does 'k' with no number.
    const Case cases[] = {
        {"2k", 2000.0},   {"2 kHz", 2000.0},   {"2000 Hz", 2000.0}, {"2kHz", 2000.0},
        {"2.5K", 2500.0}, {" 15 k ", 15000.0}, {"1000", 1000.0},    {"20000Hz", 20000.0},
        {"6 dB", 6.0},    {"-3.27", -3.27},    {"-6dB", -6.0},      {"+4", 4.0},
        {".5", 0.5},      {"1e3", 1000.0},     {"2 e", 2.0},        {"abc", 0.0},
        {"k", 0.0},       {"", 0.0},           {"-", 0.0},          {"Hz 2000", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RotarySliderWithValue::parseValueText(c.typed), c.value)
            << "'" << c.typed << "'";
}

TEST(RotarySliderWithValue, DoubleClickRestoresTheDefaultUnlessDisabled)
{
    RotarySliderWithValue knob("dB", SLIDER_BIG);
    knob.setRange(-12.0, 12.0, 0.1);
    knob.setDefaultValue(0.0);
    knob.getSlider().setValue(5.0);

    // Calls mouseDoubleClick directly with a two-click event, with no window or operating system
    // involved.
    const auto doubleClick = [](juce::Component& c) { c.mouseDoubleClick(mouseEvent(c, 2)); };

    // A double click on the rotary part puts the slider back to the default set above.
    doubleClick(knob.getRotarySlider());
    EXPECT_EQ(knob.getSlider().getValue(), 0.0);

    knob.getSlider().setValue(5.0);
    // Once the slider is disabled, neither the rotary part nor the whole knob resets it.
    knob.getSlider().setEnabled(false);
    doubleClick(knob.getRotarySlider());
    doubleClick(knob);
    EXPECT_EQ(knob.getSlider().getValue(), 5.0);
}

namespace
{
BitmapCheckBox makeBox()
{
    // A check box with the mute pictures for its unchecked and checked states.
    return {BinaryData::mute_unchecked_png, (size_t)BinaryData::mute_unchecked_pngSize,
            BinaryData::mute_checked_png, (size_t)BinaryData::mute_checked_pngSize};
}

} // namespace

TEST(BitmapCheckBoxAttachment, KeepsBoxAndParameterInStep)
{
    XQZEVAudioProcessor processor;
    auto& state = processor.getParameterState();
    auto* parameter = state.getParameter("soloSines");
    // The parameter is switched on before the attachment exists, so the box's first state can only
    // come from the parameter.
    parameter->setValueNotifyingHost(1.0f);

    auto box = makeBox();
    int toggles = 0;
    {
        BitmapCheckBoxAttachment attachment(state, "soloSines", box);
        EXPECT_TRUE(box.isChecked()) << "initial state read from the parameter";

        // A click goes to the parameter at once.
        const auto wrapped = box.onToggle;
        // The attachment installs onToggle. It is wrapped here to count the calls while still
        // passing each one on.
        box.onToggle = [&](bool on)
        {
            ++toggles;
            wrapped(on);
        };
        box.mouseUp(mouseEvent(box, 1));
        EXPECT_FALSE(box.isChecked());
        EXPECT_EQ(parameter->getValue(), 0.0f);
        EXPECT_EQ(toggles, 1);

        // A host change from the audio thread reaches the box on the message thread. The box
        // shows what the processor plays: JUCE rounds a switch to 0 or 1, so 0.5 is on.
        struct Case
        {
            float value;
            bool on;
        };
        for (const auto& c :
             {Case{0.6f, true}, Case{0.4f, false}, Case{0.5f, true}, Case{0.0f, false}})
        {
            SCOPED_TRACE(c.value);
            // Each change is made on a fresh thread and joined, so it comes from off the message
            // thread. pumpUntil then runs the loop until the box shows it.
            std::thread([&] { parameter->setValueNotifyingHost(c.value); }).join();
            EXPECT_TRUE(pumpUntil([&] { return box.isChecked() == c.on; }));
            // The raw value is the rounded switch, so its test against 0.5 agrees with the box,
            // 0.5 included.
            EXPECT_EQ(state.getRawParameterValue("soloSines")->load() > 0.5f, c.on);
        }
        EXPECT_EQ(toggles, 1) << "setChecked never calls the callback";

        // A change pending when the attachment goes must not reach anything afterwards.
        std::thread([&] { parameter->setValueNotifyingHost(1.0f); }).join();
    }
    // The loop runs after the attachment is destroyed, so the update posted just before would land
    // now if it were still queued. The box must stay off, and onToggle must have been cleared.
    pump(50);
    EXPECT_FALSE(box.isChecked());
    EXPECT_FALSE((bool)box.onToggle);
}

TEST(BitmapCheckBoxAttachment, IgnoresAParameterThatDoesNotExist)
{
    XQZEVAudioProcessor processor;
    auto box = makeBox();
    // With an unknown ID the box stays unchecked, and onToggle is still set and callable. Calling
    // it must not create the parameter.
    BitmapCheckBoxAttachment attachment(processor.getParameterState(), "noSuchSwitch", box);
    EXPECT_FALSE(box.isChecked());
    box.onToggle(true);
    EXPECT_EQ(processor.getParameterState().getParameter("noSuchSwitch"), nullptr);
}

TEST(PlugNameComponent, TakesThePicturesSizeOrAnEmptySquare)
{
    PlugNameComponent plate;
    // The default plate takes its picture's size, 130 by 14.
    EXPECT_EQ(plate.getWidth(), 130);
    EXPECT_EQ(plate.getHeight(), 14);

    const char broken[] = "not a picture";
    // Bytes that decode to no image leave a 100 by 100 square.
    PlugNameComponent empty(broken, sizeof(broken));
    EXPECT_EQ(empty.getWidth(), 100);
    EXPECT_EQ(empty.getHeight(), 100);

    BitmapCheckBox blank(broken, sizeof(broken), broken, sizeof(broken));
    blank.setBounds(0, 0, 20, 20);
    // The image starts cleared (the true argument), so a zero alpha at the centre means nothing
    // was painted there.
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(image);
    blank.paintEntireComponent(g, false);
    EXPECT_EQ(image.getPixelAt(10, 10).getAlpha(), 0) << "an undecodable picture draws nothing";
}
