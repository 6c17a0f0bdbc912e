#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A picture button that shows its second picture while the mouse is over it. Every mouse-up
    triggers it. */
class HelpButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    HelpButton(const void* normalData, size_t normalSize, const void* highlightedData,
               size_t highlightedSize)
        : normalImage(juce::ImageFileFormat::loadFrom(normalData, normalSize)),
          highlightedImage(juce::ImageFileFormat::loadFrom(highlightedData, highlightedSize))
    {
        setInterceptsMouseClicks(true, true);
    }

    ~HelpButton() override = default;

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

    void mouseUp(const juce::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }

    void paint(juce::Graphics& g) override
    {
        const auto& image = mouseOver ? highlightedImage : normalImage;
        if (image.isValid())
            g.drawImage(image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

private:
    juce::Image normalImage;
    juce::Image highlightedImage;
    bool mouseOver = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpButton)
};
