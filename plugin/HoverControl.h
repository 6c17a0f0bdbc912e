#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A control of the editor's own drawing that knows when the mouse is over it (to light up)
    and has one action, onClick, which its mouse-up calls. */
class HoverControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<void()> onClick;

    bool isMouseOverButton() const { return mouseOver; }

    void mouseEnter(const juce::MouseEvent&) override
    {
        mouseOver = true;
        repaint();
    }

    void mouseExit(const juce::MouseEvent&) override
    {
        mouseOver = false;
        repaint();
    }

protected:
    bool mouseOver = false;
};
