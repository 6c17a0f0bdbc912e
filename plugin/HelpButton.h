/*
 * A hover-lit picture button: HoverControl tracks mouse entry and exit and repaints, paint picks
 * the picture from that state, and mouse-up runs onClick.
 */
#pragma once

#include "HoverControl.h"

/** A picture button that shows its second picture while the mouse is over it. Every mouse-up
    triggers it. */
class HelpButton : public HoverControl
{
public:
    /* A picture whose bytes cannot be decoded is invalid and is simply not drawn. */
    HelpButton(const void* normalData, size_t normalSize, const void* highlightedData,
               size_t highlightedSize)
        : normalImage(juce::ImageFileFormat::loadFrom(normalData, normalSize)),
          highlightedImage(juce::ImageFileFormat::loadFrom(highlightedData, highlightedSize))
    {
        setInterceptsMouseClicks(true, true);
    }

    ~HelpButton() override = default;

    /* The release position is not checked, so a press dragged off the button before release still
       calls onClick. */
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpButton)
};
