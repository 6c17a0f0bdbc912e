#include "CustomLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
const juce::Rectangle<int> parent{0, 0, 464, 553};
const juce::String shortTip = "Solo sines";

float textWidth(const juce::String& text)
{
    return juce::Font(16.0f).getStringWidthFloat(text);
}
} // namespace

TEST(TooltipBounds, SitsBesideTheMouseOnTheSideWithRoom)
{
    CustomLookAndFeel lf;
    struct Case
    {
        juce::Point<int> mouse;
        bool left;  // the box lies left of the mouse
        bool above; // the box lies above the mouse
    };
    const Case cases[] = {
        {{100, 100}, false, false}, // upper-left quarter: right of and below the mouse
        {{232, 276}, false, false}, // on the centre lines: still right and below
        {{300, 100}, true, false},  // past the vertical centre line
        {{100, 400}, false, true},  // past the horizontal one
        {{300, 400}, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mouse.toString());
        const auto r = lf.getTooltipBounds(shortTip, c.mouse, parent);
        if (c.left)
            EXPECT_EQ(r.getRight(), c.mouse.x - 12);
        else
            EXPECT_EQ(r.getX(), c.mouse.x + 24);
        if (c.above)
            EXPECT_EQ(r.getBottom(), c.mouse.y - 6);
        else
            EXPECT_EQ(r.getY(), c.mouse.y + 6);

        // A 14 + 10 pixel margin around the text's width, 10 + 10 around its height.
        EXPECT_GE(r.getWidth(), (int)textWidth(shortTip) + 24);
        EXPECT_LE(r.getWidth(), (int)textWidth(shortTip) + 26);
        EXPECT_GE(r.getHeight(), 16 + 20);
        EXPECT_LE(r.getHeight(), 22 + 20);
    }
}

TEST(TooltipBounds, StaysInsideTheParentArea)
{
    CustomLookAndFeel lf;
    const juce::Rectangle<int> area{50, 40, 300, 200};
    const juce::String longTip = "Wet Limit Frequency - Signal is untouched before";

    // Near the right and bottom edges the box is pushed back inside.
    const auto nearEdge = lf.getTooltipBounds(longTip, {190, 130}, area);
    EXPECT_TRUE(area.contains(nearEdge)) << nearEdge.toString();

    // Mouse outside the area on the top left: the box is pulled in to the corner.
    const auto outside = lf.getTooltipBounds(shortTip, {-100, -100}, area);
    EXPECT_EQ(outside.getPosition(), area.getPosition());

    // Larger than the area: cut to the area's size.
    const juce::Rectangle<int> tiny{10, 20, 60, 15};
    EXPECT_EQ(lf.getTooltipBounds(longTip, {30, 25}, tiny), tiny);

    // No text: only the margins.
    const auto empty = lf.getTooltipBounds({}, {100, 100}, parent);
    EXPECT_EQ(empty.getWidth(), 24);
    EXPECT_EQ(empty.getHeight(), 20);
}

namespace
{
/** Columns (from the left) holding text pixels, and the height of the ink in the rightmost
    few of them. */
struct Ink
{
    int left = -1;
    int right = -1;
    int tailHeight = 0;
};

Ink findInk(const juce::Image& image, int tailColumns)
{
    const auto isText = [](juce::Colour c) { return c.getBrightness() > 0.5f; };
    Ink ink;
    // Skip the 2-pixel frame.
    for (int x = 3; x < image.getWidth() - 3; ++x)
        for (int y = 3; y < image.getHeight() - 3; ++y)
            if (isText(image.getPixelAt(x, y)))
            {
                if (ink.left < 0)
                    ink.left = x;
                ink.right = x;
            }
    if (ink.right < 0)
        return ink;

    int top = image.getHeight();
    int bottom = -1;
    for (int x = ink.right - tailColumns + 1; x <= ink.right; ++x)
        for (int y = 3; y < image.getHeight() - 3; ++y)
            if (isText(image.getPixelAt(x, y)))
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ink.tailHeight = bottom - top + 1;
    return ink;
}

juce::Image drawTip(const juce::String& text, int width, int height)
{
    CustomLookAndFeel lf;
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    lf.drawTooltip(g, text, width, height);
    return image;
}
} // namespace

TEST(Tooltip, DrawsADarkFramedBoxWithCentredText)
{
    const auto image = drawTip(shortTip, 120, 40);
    EXPECT_EQ(image.getPixelAt(60, 5).getARGB(), 0xff19193bu) << "background";
    EXPECT_EQ(image.getPixelAt(0, 20).getARGB(), 0xff565667u) << "frame";
    EXPECT_EQ(image.getPixelAt(119, 39).getARGB(), 0xff565667u) << "frame";

    const auto ink = findInk(image, 4);
    ASSERT_GE(ink.left, 0);
    // Centred: equal room on both sides, within a pixel or two of antialiasing.
    EXPECT_NEAR(ink.left, 119 - ink.right, 3);
}

TEST(Tooltip, CutsTextThatDoesNotFitWithAnEllipsis)
{
    const juce::String text = "Wet Limit Frequency - Signal is untouched before";

    // Room for all of it: the last letter, an "e", is as tall as the lower-case letters.
    const auto whole = findInk(drawTip(text, 400, 40), 5);
    EXPECT_GE(whole.tailHeight, 7);

    // Too narrow: the text ends with dots, which only reach a couple of pixels high.
    const auto cut = findInk(drawTip(text, 120, 40), 5);
    ASSERT_GE(cut.left, 0);
    EXPECT_LE(cut.tailHeight, 3);
    EXPECT_LT(cut.right, 117);
}
