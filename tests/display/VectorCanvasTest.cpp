/*
 * Runs the same drawing checks as the NanoVG-style tests through the VectorCanvas interface of an
 * ImageCanvas, with its own alignment constants and juce::Colour. drawText draws "HH" at (100, 50)
 * on a fresh 200×100 canvas, and inkOf reduces the pixels to the box of those brighter than 0.3.
 * Further cases cover canvases with no target, which must take every call without failing, and
 * addFont refusing bad data.
 */
#include "DrawSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Ink
{
    // Starts inverted, so the first bright pixel sets all four edges, and a blank canvas keeps
    // right == -1.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// Visits every pixel and widens the box for each one above brightness 0.3.
Ink inkOf(const ImageCanvas& canvas)
{
    Ink ink;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            if (canvas.at(x, y).getBrightness() > 0.3f)
            {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

// Gives the default Ink when the font is missing, so callers must skip first.
Ink drawText(int align, const char* font = "Roboto-Bold")
{
    ImageCanvas canvas(200, 100);
    if (!canvas.fontLoaded)
        return {};
    canvas.drawing.beginFrame(200, 100);
    canvas.drawing.setFontSize(20);
    canvas.drawing.setFontFace(font);
    canvas.drawing.setTextAlign(align);
    canvas.drawing.setFillColour(juce::Colour::fromRGBA(255, 255, 255, 255));
    // The anchor is the canvas centre; every expectation below measures from x = 100 or y = 50.
    canvas.drawing.text(100, 50, "HH", nullptr);
    canvas.drawing.endFrame();
    return inkOf(canvas);
}
} // namespace

TEST(VectorCanvasTest, TextIsPlacedByItsAlignment)
{
    // One tiny canvas decides the skip for the whole test.
    if (!ImageCanvas(1, 1).fontLoaded)
        GTEST_SKIP() << "Roboto Bold is not installed";

    const Ink left = drawText(VectorCanvas::alignLeft | VectorCanvas::alignBaseline);
    // Left-aligned ink starts just right of x = 100, with the baseline putting the last row of the
    // capitals near 49.
    EXPECT_NEAR(left.left, 101, 2);
    EXPECT_NEAR(left.bottom, 49, 1) << "capitals stand on the baseline";

    const Ink right = drawText(VectorCanvas::alignRight | VectorCanvas::alignBaseline);
    EXPECT_NEAR(right.right, 98, 2);

    const Ink centre = drawText(VectorCanvas::alignCentre | VectorCanvas::alignBaseline);
    EXPECT_NEAR((centre.left + centre.right) / 2, 100, 1);

    // Bottom puts the descender line at y; middle wins over bottom and centres the line on y.
    const Ink bottom = drawText(VectorCanvas::alignLeft | VectorCanvas::alignBottom);
    // Bottom alignment leaves the last inked row between 43 and 47.
    EXPECT_LT(bottom.bottom, 50 - 2);
    EXPECT_GT(bottom.bottom, 50 - 8);
    const Ink middle =
        drawText(VectorCanvas::alignLeft | VectorCanvas::alignMiddle | VectorCanvas::alignBottom);
    // Middle plus bottom gives the same top row as middle alone.
    EXPECT_EQ(middle.top, drawText(VectorCanvas::alignLeft | VectorCanvas::alignMiddle).top);
    EXPECT_LT(middle.top, 50);
    EXPECT_GT(middle.bottom, 50);

    // An unknown face leaves the canvas untouched, so right stays at its starting -1.
    const Ink unknown = drawText(VectorCanvas::alignLeft, "No-Such-Font");
    EXPECT_EQ(unknown.right, -1) << "an unknown face draws nothing";
}

TEST(VectorCanvasTest, StateIsSavedAndRestored)
{
    ImageCanvas canvas(40, 40);
    VectorCanvas& drawing = canvas.drawing;
    drawing.beginFrame(40, 40);
    drawing.setStrokeColour(juce::Colour::fromRGBA(255, 0, 0, 255));
    drawing.setStrokeWidth(2);
    // Saves red at width 2; the green, width-0 settings below last until the first restore.
    drawing.save();
    drawing.setStrokeColour(juce::Colour::fromRGBA(0, 255, 0, 255));
    drawing.setStrokeWidth(0); // nothing stroked
    drawing.beginPath();
    drawing.moveTo(0, 10);
    drawing.lineTo(40, 10);
    drawing.stroke();
    drawing.restore();
    // The second line coming out red at width 2 shows this extra restore changed nothing.
    drawing.restore(); // one too many: ignored

    drawing.beginPath();
    // The path starts at (0, 30), so the pixel at (20, 20) stays black.
    drawing.lineTo(0, 30); // no current point: starts the path here
    drawing.lineTo(40, 30);
    drawing.stroke();
    drawing.endFrame();

    // The width-0 line leaves rows 9 and 10 black, while the restored red line covers rows 29 and
    // 30.
    EXPECT_TRUE(canvas.isBlack(20, 10));
    EXPECT_TRUE(canvas.isBlack(20, 9));
    EXPECT_TRUE(hasColour(canvas.at(20, 30), 255, 0, 0, 0));
    EXPECT_TRUE(hasColour(canvas.at(20, 29), 255, 0, 0, 0));
    EXPECT_TRUE(canvas.isBlack(20, 20)) << "the line did not start at the origin";
}

TEST(VectorCanvasTest, FillClosesAndUsesTheFillColour)
{
    ImageCanvas canvas(40, 40);
    VectorCanvas& drawing = canvas.drawing;
    drawing.beginFrame(40, 40);
    drawing.setFillColour(juce::Colour::fromRGBA(0, 0, 255, 255));
    drawing.beginPath();
    drawing.moveTo(10, 10);
    drawing.lineTo(30, 10);
    drawing.lineTo(30, 30);
    drawing.lineTo(10, 30);
    // The square is left open, yet the fill covers it: (20, 20) inside is blue, (5, 20) outside is
    // black.
    drawing.fill();
    drawing.endFrame();
    EXPECT_TRUE(hasColour(canvas.at(20, 20), 0, 0, 255, 0));
    EXPECT_TRUE(canvas.isBlack(5, 20));
}

TEST(VectorCanvasTest, DrawsNothingWithoutATargetAndRejectsBadFonts)
{
    // Without a renderer for the frame (no current OpenGL context) it draws nothing and does
    // not fail.
    auto gl = VectorCanvas::forFrames([](float, float, float*) { return nullptr; });
    ASSERT_NE(gl, nullptr);
    gl->beginFrame(100, 100);
    gl->beginPath();
    gl->moveTo(0, 0);
    gl->lineTo(10, 10);
    gl->stroke();
    gl->endFrame();

    juce::Image invalid;
    // A canvas over a default juce::Image, which holds no pixels, must take every call without
    // failing.
    VectorCanvas onNothing(invalid);
    onNothing.beginFrame(10, 10);
    onNothing.beginPath();
    onNothing.moveTo(0, 0);
    onNothing.lineTo(10, 10);
    onNothing.stroke();
    onNothing.endFrame();

    ImageCanvas canvas(10, 10);
    std::vector<unsigned char> garbage(1000, 0x5a);
    // Repeated filler bytes and an empty buffer are both refused.
    EXPECT_FALSE(canvas.drawing.addFont("Bad", garbage.data(), garbage.size()));
    EXPECT_FALSE(canvas.drawing.addFont("Empty", nullptr, 0));
}
