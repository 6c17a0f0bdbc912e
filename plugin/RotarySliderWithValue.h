#pragma once

#include "CustomRotarySlider.h"
#include "FontManager.h"

#include <cmath>

/** A knob with its value printed below it. The label is editable with a single click: a number,
    optionally followed by a space and anything (a unit), sets the knob. */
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
        valueLabel.setFont(FontManager::getInstance()->getFont("OpenSans-ExtraBold", 19.0f));
        valueLabel.setColour(juce::Label::textColourId, juce::Colour(0xff939393));
        valueLabel.setJustificationType(juce::Justification::centred);
        valueLabel.onTextChange = [this]
        {
            // "6 dB" reads 6; text that is not a number reads 0. The slider clamps to its range
            // and its change callback then rewrites the label.
            const auto number =
                valueLabel.getText().trim().upToFirstOccurrenceOf(" ", false, false);
            const auto before = slider.getValue();
            slider.setValue(number.getDoubleValue(), juce::sendNotificationAsync);
            // Without a change there is no callback, and the label must not keep showing a
            // number the knob is not at ("5" on a knob that stays at 20 Hz).
            if (slider.getValue() == before)
                updateValueLabel();
        };
        addAndMakeVisible(valueLabel);

        updateValueLabel();
    }

    ~RotarySliderWithValue() override = default;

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
    CustomRotarySlider slider;
    juce::Label valueLabel;
    SliderSize size;
    juce::String unit;
    double labelStep = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RotarySliderWithValue)
};
