#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's V4 look with our tooltips: a dark box, a thin grey frame and light text, placed
    beside the mouse on the side that has room. */
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel() = default;
    ~CustomLookAndFeel() override = default;

    /** Right of and below the mouse in the upper-left quarter of parentArea, flipped left of or
        above it past the centre lines, and kept inside parentArea (cut to its size if larger). */
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    /** The text centred on one line, with an ellipsis when it does not fit. */
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

    static constexpr float tooltipFontHeight = 16.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomLookAndFeel)
};
