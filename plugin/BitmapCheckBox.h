#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A toggle drawn with one picture for off and one for on. Every mouse-up toggles it. */
class BitmapCheckBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** The pictures are decoded from the given bytes (PNG, JPEG or GIF); one that cannot be
        decoded draws nothing. */
    BitmapCheckBox(const void* offData, size_t offSize, const void* onData, size_t onSize)
        : offImage(juce::ImageFileFormat::loadFrom(offData, offSize)),
          onImage(juce::ImageFileFormat::loadFrom(onData, onSize))
    {
        setInterceptsMouseClicks(true, true);
    }

    ~BitmapCheckBox() override = default;

    /** Called after a click with the new state; not called by setChecked. */
    std::function<void(bool)> onToggle;

    /** Message thread. Repaints when the state changes; does not call onToggle. */
    void setChecked(bool shouldBeChecked)
    {
        if (checked == shouldBeChecked)
            return;
        checked = shouldBeChecked;
        repaint();
    }

    bool isChecked() const { return checked; }

    void mouseUp(const juce::MouseEvent&) override
    {
        checked = !checked;
        repaint();
        if (onToggle)
            onToggle(checked);
    }

    void paint(juce::Graphics& g) override
    {
        const auto& image = checked ? onImage : offImage;
        if (image.isValid())
            g.drawImage(image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

private:
    juce::Image offImage;
    juce::Image onImage;
    bool checked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BitmapCheckBox)
};
