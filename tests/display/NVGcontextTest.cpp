/*
 * Checks NanoVG-style drawing calls by rendering into an ImageCanvas and reading its pixels back.
 * The areas covered are text alignment, save and restore of stroke state, filling an open path,
 * and context creation with bad font or image input. The text checks go through drawText, which
 * draws "HH" at (100, 50) on a fresh 200×100 canvas. inkOf then reduces that image to the bounding
 * box of its bright pixels. Each drawing test wraps its calls in nvgBeginFrame and nvgEndFrame
 * before any pixel is read.
 */
#include "DrawSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Ink
{
    // Starts inverted, with left and top at 2^30 and right and bottom at -1, so the first bright
    // pixel replaces all four. A canvas with no ink keeps right == -1, which the unknown-font
    // check relies on.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// Scans every pixel row by row and widens the box for each one brighter than 0.3, so faint
// anti-aliased edge pixels below that level do not count.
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

// Returns the default Ink, the same box a blank image gives, when the font did not load, so
// callers must skip before trusting the result.
Ink drawText(int align, const char* font = "Roboto-Bold")
{
    ImageCanvas canvas(200, 100);
    if (!canvas.fontLoaded)
        return {};
    nvgBeginFrame(canvas.ctx, 200, 100, 2);
    nvgFontSize(canvas.ctx, 20);
    nvgFontFace(canvas.ctx, font);
    nvgTextAlign(canvas.ctx, align);
    nvgFillColor(canvas.ctx, nvgRGBA(255, 255, 255, 255));
    // Anchors the text at the canvas centre, so every expectation below is measured from x = 100
    // or y = 50; a null end pointer draws up to the string's terminator.
    nvgText(canvas.ctx, 100, 50, "HH", nullptr);
    nvgEndFrame(canvas.ctx);
    return inkOf(canvas);
}
} // namespace

TEST(NVGcontextTest, TextIsPlacedByItsAlignment)
{
    // A 1×1 canvas is enough to learn whether the font loads, so the whole test is skipped at once
    // rather than every drawText returning an empty box.
    if (!ImageCanvas(1, 1).fontLoaded)
        GTEST_SKIP() << "Roboto Bold is not installed";

    const Ink left = drawText(NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
    // Left alignment starts the ink just right of x = 100; with the baseline at y = 50, the last
    // inked row of the capitals is about 49.
    EXPECT_NEAR(left.left, 101, 2);
    EXPECT_NEAR(left.bottom, 49, 1) << "capitals stand on the baseline";

    const Ink right = drawText(NVG_ALIGN_RIGHT | NVG_ALIGN_BASELINE);
    EXPECT_NEAR(right.right, 98, 2);

    const Ink centre = drawText(NVG_ALIGN_CENTER | NVG_ALIGN_BASELINE);
    // With centre alignment the midpoint of the ink box lies within one pixel of x = 100.
    EXPECT_NEAR((centre.left + centre.right) / 2, 100, 1);

    // Bottom puts the descender line at y; middle wins over bottom and centres the line on y.
    const Ink bottom = drawText(NVG_ALIGN_LEFT | NVG_ALIGN_BOTTOM);
    // Bottom alignment lifts the capitals so their last row falls between 43 and 47, leaving room
    // for the descender below them.
    EXPECT_LT(bottom.bottom, 50 - 2);
    EXPECT_GT(bottom.bottom, 50 - 8);
    const Ink middle = drawText(NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE | NVG_ALIGN_BOTTOM);
    // Adding bottom to middle changes nothing: the top row matches middle alone, and the text then
    // spans y = 50.
    EXPECT_EQ(middle.top, drawText(NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE).top);
    EXPECT_LT(middle.top, 50);
    EXPECT_GT(middle.bottom, 50);

    const Ink unknown = drawText(NVG_ALIGN_LEFT, "No-Such-Font");
    EXPECT_EQ(unknown.right, -1) << "an unknown face draws nothing";
}

TEST(NVGcontextTest, StateIsSavedAndRestored)
{
    ImageCanvas canvas(40, 40);
    NVGcontext* ctx = canvas.ctx;
    nvgBeginFrame(ctx, 40, 40, 1);
    nvgStrokeColor(ctx, nvgRGBA(255, 0, 0, 255));
    nvgStrokeWidth(ctx, 2);
    // Saves red at width 2; the green, width-0 settings that follow last only until the first
    // restore.
    nvgSave(ctx);
    nvgStrokeColor(ctx, nvgRGBA(0, 255, 0, 255));
    nvgStrokeWidth(ctx, 0); // nothing stroked
    nvgBeginPath(ctx);
    nvgMoveTo(ctx, 0, 10);
    nvgLineTo(ctx, 40, 10);
    nvgStroke(ctx);
    nvgRestore(ctx);
    // Had the extra restore changed the state, the second line would not come out red at width 2.
    nvgRestore(ctx); // one too many: ignored

    nvgBeginPath(ctx);
    // The path's first point is (0, 30), so no segment is drawn from the origin, which the check
    // at (20, 20) confirms.
    nvgLineTo(ctx, 0, 30); // no current point: starts the path here
    nvgLineTo(ctx, 40, 30);
    nvgStroke(ctx);
    nvgEndFrame(ctx);

    // The width-0 line leaves rows 9 and 10 black, while the restored red, width-2 line covers
    // rows 29 and 30.
    EXPECT_TRUE(canvas.isBlack(20, 10));
    EXPECT_TRUE(canvas.isBlack(20, 9));
    EXPECT_TRUE(hasColour(canvas.at(20, 30), 255, 0, 0, 0));
    EXPECT_TRUE(hasColour(canvas.at(20, 29), 255, 0, 0, 0));
    EXPECT_TRUE(canvas.isBlack(20, 20)) << "the line did not start at the origin";
}

TEST(NVGcontextTest, FillClosesAndUsesTheFillColour)
{
    ImageCanvas canvas(40, 40);
    NVGcontext* ctx = canvas.ctx;
    nvgBeginFrame(ctx, 40, 40, 1);
    nvgFillColor(ctx, nvgRGBA(0, 0, 255, 255));
    nvgBeginPath(ctx);
    nvgMoveTo(ctx, 10, 10);
    nvgLineTo(ctx, 30, 10);
    nvgLineTo(ctx, 30, 30);
    nvgLineTo(ctx, 10, 30);
    // The four points leave the square open, yet the fill still covers it, so the centre (20, 20)
    // turns blue and (5, 20), outside, stays black.
    nvgFill(ctx);
    nvgEndFrame(ctx);
    EXPECT_TRUE(hasColour(canvas.at(20, 20), 0, 0, 255, 0));
    EXPECT_TRUE(canvas.isBlack(5, 20));
}

TEST(NVGcontextTest, ContextsKeepTheirFlagsAndRejectBadFonts)
{
    // The cast makes the first element int, so the list has one element type; each flag set must
    // come back unchanged from nvgGetFlags.
    for (const int flags : {(int)NVG_STENCIL_STROKES, NVG_ANTIALIAS | NVG_STENCIL_STROKES})
    {
        NVGcontext* gl = nvgCreateGL2(flags);
        ASSERT_NE(gl, nullptr);
        EXPECT_EQ(nvgGetFlags(gl), flags);
        // Without a current OpenGL context a frame draws nothing and does not fail.
        nvgBeginFrame(gl, 100, 100, 1);
        nvgBeginPath(gl);
        nvgMoveTo(gl, 0, 0);
        nvgLineTo(gl, 10, 10);
        nvgStroke(gl);
        nvgEndFrame(gl);
        nvgDeleteGL2(gl);
    }
    // Deleting a null context is expected to do nothing.
    nvgDeleteGL2(nullptr);

    ImageCanvas canvas(10, 10);
    std::vector<unsigned char> garbage(1000, 0x5a);
    // A thousand repeated filler bytes and an empty buffer are both refused with -1.
    EXPECT_EQ(nvgCreateFontMem(canvas.ctx, "Bad", garbage.data(), (int)garbage.size(), 0), -1);
    EXPECT_EQ(nvgCreateFontMem(canvas.ctx, "Empty", nullptr, 0, 0), -1);

    juce::Image invalid;
    // A default juce::Image holds no pixels, and creating an image from it gives null.
    EXPECT_EQ(nvgCreateImage(invalid, 0), nullptr);
}
