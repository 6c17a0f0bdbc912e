#pragma once

#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <memory>

enum SliderSize : int32_t
{
    SLIDER_SMALL = 0, ///< a 36-pixel knob
    SLIDER_BIG = 1,   ///< a 72-pixel knob
};

/** A rotary knob drawn with the embedded knob drawing, turned over 260 degrees. A power other
    than 1 spreads the range unevenly over the travel, for dragging and drawing alike. */
class CustomRotarySlider : public juce::Slider
{
public:
    explicit CustomRotarySlider(SliderSize sliderSize)
        : size(sliderSize),
          knob(juce::Drawable::createFromImageData(BinaryData::knob_svg, BinaryData::knob_svgSize))
    {
    }

    ~CustomRotarySlider() override = default;

    /** Restores the default value (not the parameter's own default); disabled: nothing. */
    void mouseDoubleClick(const juce::MouseEvent&) override
    {
        if (isEnabled())
            setValue(defaultValue, juce::sendNotificationSync);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::transparentBlack);

        if (knob != nullptr)
        {
            const auto bounds = getLocalBounds().toFloat();
            const auto p = valueToProportionOfLength(getValue());
            // -130 to +130 degrees, 0 pointing up, clockwise.
            const auto angle = (float)(p * 4.537856055185257 - 2.2689280275926285);
            juce::Graphics::ScopedSaveState saved(g);
            g.addTransform(
                juce::AffineTransform::rotation(angle, bounds.getCentreX(), bounds.getCentreY()));
            knob->drawWithin(g, bounds, juce::RectanglePlacement::centred, 1.0f);
        }

        if (!isEnabled())
            g.fillAll(juce::Colour(0xbb000000));
    }

    void resized() override
    {
        const int k = (size == SLIDER_BIG) ? 72 : 36;
        setSize(k, k);
        // The base still lays out what it uses for dragging.
        juce::Slider::resized();
    }

    double proportionOfLengthToValue(double proportion) override
    {
        const auto minimum = getMinimum();
        const auto maximum = getMaximum();
        return minimum + std::pow(proportion, 1.0 / power) * (maximum - minimum);
    }

    double valueToProportionOfLength(double value) override
    {
        const auto minimum = getMinimum();
        const auto maximum = getMaximum();
        if (maximum <= minimum)
            return 0.0;
        // Clamped: a value outside the range must not raise a negative base to a power.
        const auto linear = juce::jlimit(0.0, 1.0, (value - minimum) / (maximum - minimum));
        return std::pow(linear, power);
    }

    void setDefaultValue(double value) { defaultValue = value; }
    double getDefaultValue() const { return defaultValue; }
    /** Must be greater than 0. */
    void setPower(double newPower) { power = newPower; }

private:
    SliderSize size;
    double defaultValue = 0.0;
    double power = 1.0;
    std::unique_ptr<juce::Drawable> knob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomRotarySlider)
};
