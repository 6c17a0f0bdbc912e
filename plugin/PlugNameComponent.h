/*
 * Shows one embedded picture at its own size. The default constructor uses the built-in name
 * image, and the second constructor takes any encoded image bytes. If those bytes do not decode,
 * it stays an empty 100 x 100 component.
 */
#pragma once

#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's name as a picture, sized to the picture (100 x 100 and empty if it cannot be
    decoded). */
class PlugNameComponent : public juce::Component
{
public:
    PlugNameComponent()
        : PlugNameComponent(BinaryData::plugname_png, (size_t)BinaryData::plugname_pngSize)
    {
    }

    PlugNameComponent(const void* data, size_t size)
    {
        setInterceptsMouseClicks(true, true);
        auto decoded = juce::ImageFileFormat::loadFrom(data, size);
        if (decoded.isValid())
        {
            image = decoded;
            setSize(image.getWidth(), image.getHeight());
        }
        else
        {
            setSize(100, 100);
        }
    }

    ~PlugNameComponent() override = default;

    void paint(juce::Graphics& g) override
    {
        /* If the picture failed to decode, nothing is drawn, so whatever lies beneath shows
           through. */
        if (image.isValid())
            g.drawImage(image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
    }

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlugNameComponent)
};
