#pragma once

#include "HoverControl.h"

/** The bars emblem at the editor's bottom left (drawn by the background) as a button: a click
    shows or hides the spectrum display. Draws only a ring while the mouse is over it and a
    veil while the display is off, so that the emblem stays the background's. */
class SpectrumSwitch : public HoverControl
{
public:
    SpectrumSwitch() { setMouseCursor(juce::MouseCursor::PointingHandCursor); }

    /** Whether the display it switches is shown; drawn dimmed when not. */
    void setShowing(bool shouldShow)
    {
        showing = shouldShow;
        repaint();
    }
    bool isShowing() const { return showing; }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (onClick && getLocalBounds().contains(e.getPosition()))
            onClick();
    }

    void paint(juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat().reduced(1.0f);
        if (!showing)
        {
            g.setColour(juce::Colours::black.withAlpha(0.6f));
            g.fillEllipse(area);
        }
        if (mouseOver)
        {
            g.setColour(juce::Colour(0xff6a6aff).withAlpha(0.8f));
            g.drawEllipse(area, 1.5f);
        }
    }

private:
    bool showing = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumSwitch)
};
