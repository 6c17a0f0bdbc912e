/*
 * Tooltip look: getTooltipBounds measures the text on one unwrapped line, at the same font height
 * drawTooltip uses, then pads the box and places it beside the mouse.
 */
#include "CustomLookAndFeel.h"

#include <limits>

namespace
{
const juce::Colour tooltipBackground{0xff19193b};
const juce::Colour tooltipFrame{0xff565667};
const juce::Colour tooltipText{0xffd1d8df};

// The lower bound is checked first; callers keep hi at or above lo.
int clampInt(int v, int lo, int hi)
{
    return (v < lo) ? lo : ((v > hi) ? hi : v);
}
} // namespace

juce::Rectangle<int> CustomLookAndFeel::getTooltipBounds(const juce::String& tipText,
                                                         juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    juce::AttributedString attributed;
    attributed.setJustification(juce::Justification::left);
    attributed.append(tipText, juce::Font(tooltipFontHeight));

    juce::TextLayout layout;
    // Unlimited width keeps the text on one line; only the first line is measured, so text after a
    // line break adds no size.
    layout.createLayout(attributed, std::numeric_limits<float>::max());

    float tw = 0.0f;
    float th = 0.0f;
    if (layout.getNumLines() > 0)
    {
        const auto lineBounds = layout.getLine(0).getLineBounds();
        tw = lineBounds.getWidth();
        th = lineBounds.getHeight();
    }

    // Padding around the text: a 100.6 by 18.4 line gives (int)114.6 + 10 = 124 wide and (int)28.4
    // + 10 = 38 high.
    const int w = (int)(tw + 14.0f) + 10;
    const int h = (int)(th + 10.0f) + 10;

    const int centreX = parentArea.getX() + parentArea.getWidth() / 2;
    const int centreY = parentArea.getY() + parentArea.getHeight() / 2;
    // Past the centre the box goes left of the mouse with a 12-pixel gap, or above it with 6;
    // otherwise it goes 24 to the right, or 6 below.
    int x = (screenPos.x > centreX) ? screenPos.x - (w + 12) : screenPos.x + 24;
    int y = (screenPos.y > centreY) ? screenPos.y - (h + 6) : screenPos.y + 6;

    // The max(0, ...) keeps the upper bound at the area's start when the box is wider than the
    // area.
    x = clampInt(x, parentArea.getX(), parentArea.getX() + std::max(0, parentArea.getWidth() - w));
    y = clampInt(y, parentArea.getY(), parentArea.getY() + std::max(0, parentArea.getHeight() - h));

    return {x, y, std::min(w, parentArea.getWidth()), std::min(h, parentArea.getHeight())};
}

void CustomLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width,
                                    int height)
{
    g.fillAll(tooltipBackground);

    g.setColour(tooltipFrame);
    // The frame is 2 pixels thick and drawn inside the bounds.
    g.drawRect(0, 0, width, height, 2);

    g.setColour(tooltipText);
    g.setFont(juce::Font(tooltipFontHeight));
    g.drawText(text, 0, 0, width, height, juce::Justification::centred, true);
}
