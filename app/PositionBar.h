#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The playing position as a bar: a click or a drag asks to seek there. */
class PositionBar : public juce::Component
{
public:
    PositionBar();

    /** 0 to 1 of the file's length. */
    void setFraction(double fraction);

    /** Called with 0 to 1 while the mouse is pressed or dragged on the bar. */
    std::function<void(double fraction)> onSeek;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

private:
    void seekTo(float x);

    double fraction = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PositionBar)
};
