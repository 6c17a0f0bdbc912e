#pragma once

#include "CustomRotarySlider.h"
#include "FontManager.h"

#include <cmath>

/** A knob with its value printed below it. The label is editable with a single click: a number,
    optionally followed by a unit, sets the knob ("6 dB", "2000 Hz", "2k", "2 kHz"). */
class RotarySliderWithValue : public juce::Component, public juce::SettableTooltipClient
{
public:
    RotarySliderWithValue(const juce::String& unitText, SliderSize sliderSize)
        : slider(sliderSize), valueLabel("ValueLabel", {}), size(sliderSize), unit(unitText)
    {
        slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.onValueChange = [this] { updateValueLabel(); };
        addAndMakeVisible(slider);

        valueLabel.setEditable(true, false, false);
        valueLabel.setFont(fontManager->getFont("OpenSans-ExtraBold", 19.0f));
        valueLabel.setColour(juce::Label::textColourId, juce::Colour(0xff939393));
        valueLabel.setJustificationType(juce::Justification::centred);
        valueLabel.onTextChange = [this]
        {
            // The slider clamps to its range and its change callback then rewrites the label.
            const auto before = slider.getValue();
            slider.setValue(parseValueText(valueLabel.getText()), juce::sendNotificationAsync);
            // Without a change there is no callback, and the label must not keep showing a
            // number the knob is not at ("5" on a knob that stays at 20 Hz).
            if (slider.getValue() == before)
                updateValueLabel();
        };
        addAndMakeVisible(valueLabel);

        updateValueLabel();
    }

    ~RotarySliderWithValue() override = default;

    /** The number typed text stands for: a leading decimal number, times 1000 when a "k" or "K"
        follows it (with or without a space: "2k", "2 kHz"); anything after that, a unit for
        instance, is ignored. Text that does not start with a number reads 0. */
    static double parseValueText(const juce::String& text)
    {
        const auto t = text.trim();
        const int n = t.length();
        int i = 0;
        if (i < n && (t[i] == '-' || t[i] == '+'))
            ++i;
        int digits = 0;
        for (; i < n && juce::CharacterFunctions::isDigit(t[i]); ++i)
            ++digits;
        if (i < n && t[i] == '.')
            for (++i; i < n && juce::CharacterFunctions::isDigit(t[i]); ++i)
                ++digits;
        if (digits == 0)
            return 0.0;
        // An exponent only when digits follow: "2e3" is 2000, "2 e" is 2.
        if (i < n && (t[i] == 'e' || t[i] == 'E'))
        {
            int j = i + 1;
            if (j < n && (t[j] == '-' || t[j] == '+'))
                ++j;
            if (j < n && juce::CharacterFunctions::isDigit(t[j]))
            {
                i = j;
                while (i < n && juce::CharacterFunctions::isDigit(t[i]))
                    ++i;
            }
        }
        const double number = t.substring(0, i).getDoubleValue();
        const auto unit = t.substring(i).trimStart();
        return unit.startsWithChar('k') || unit.startsWithChar('K') ? number * 1000.0 : number;
    }

    /** The step also sets the printed resolution (0.1: one decimal, 1: none). */
    void setRange(double minimum, double maximum, double step)
    {
        slider.setRange(minimum, maximum, step);
        labelStep = step;
        updateValueLabel();
    }

    void setDefaultValue(double value) { slider.setDefaultValue(value); }
    void setPower(double power) { slider.setPower(power); }

    void setTooltip(const juce::String& newTooltip) override
    {
        juce::SettableTooltipClient::setTooltip(newTooltip);
        slider.setTooltip(newTooltip);
    }

    /** For the editor's slider attachment. */
    juce::Slider& getSlider() { return slider; }
    CustomRotarySlider& getRotarySlider() { return slider; }
    juce::Label& getValueLabel() { return valueLabel; }

    void updateValueLabel()
    {
        const int decimals = (labelStep > 0.0) ? (int)(-std::log10(labelStep)) : 0;
        const auto value = slider.getValue();
        const auto text = (decimals > 0) ? juce::String(value, decimals)
                                         : juce::String((juce::int64)std::llround(value));
        valueLabel.setText(text + " " + unit, juce::dontSendNotification);
    }

    void mouseDoubleClick(const juce::MouseEvent&) override
    {
        if (slider.isEnabled())
            slider.setValue(slider.getDefaultValue(), juce::sendNotificationSync);
    }

    void resized() override
    {
        const int k = (size == SLIDER_BIG) ? 72 : 36;
        const int x = (getWidth() - k) / 2;
        slider.setBounds(x, 0, k, k);
        valueLabel.setBounds((size == SLIDER_BIG) ? x : x - 18, k + 25, 72, 20);
    }

private:
    juce::SharedResourcePointer<FontManager> fontManager;
    CustomRotarySlider slider;
    juce::Label valueLabel;
    SliderSize size;
    juce::String unit;
    double labelStep = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RotarySliderWithValue)
};
