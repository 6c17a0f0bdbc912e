#include "Axis.h"
#include "Curve.h"
#include "DrawSupport.h"
#include "RealFFT.h"
#include "VectorSpectrumView.h"
#include "ZEVSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The editor's spectrum area.
constexpr int W = 464;
constexpr int H = 198;
constexpr float undefined = Curve::kUndefinedValue;

class DrawTest : public testing::Test
{
protected:
    DrawTest() { view.setViewSize(W, H); }

    void render()
    {
        canvas.drawing.beginFrame((float)W, (float)H);
        view.draw(canvas.drawing);
        canvas.drawing.endFrame();
    }

    std::unique_ptr<Curve> addCurve(int r, int g, int b, const char* description = nullptr)
    {
        auto curve = std::make_unique<Curve>(8);
        curve->setColor(r, g, b);
        const int white[4] = {255, 255, 255, 255};
        if (description != nullptr)
            curve->setDescription(description, white);
        view.addCurve(curve.get());
        return curve;
    }

    /** A spectrum whose bins all sit at the given level. */
    static std::vector<float> flat(float dB)
    {
        return std::vector<float>(1025, std::pow(10.0f, dB / 20.0f));
    }

    ImageCanvas canvas{W, H};
    VectorSpectrumView view;
};

int pixelRowOf(float dB)
{
    return H - (int)((dB + 119.0f) / 129.0f * (float)H);
}
} // namespace

TEST_F(DrawTest, EmptyViewDrawsOnlyTheBottomSeparator)
{
    render();
    for (int x = 0; x < W; ++x)
    {
        ASSERT_TRUE(hasColour(canvas.at(x, H - 1), 147, 147, 147, 2)) << x;
        ASSERT_TRUE(hasColour(canvas.at(x, H - 2), 147, 147, 147, 2)) << x;
    }
    EXPECT_EQ(canvas.countLit(0, 0, W, H - 2), 0);
}

TEST_F(DrawTest, GridLinesAtTheColumnsOfTheirFrequencies)
{
    ZEVSpectrum model(&view, 1025, 44100.0f);
    model.reset(1025, 44100.0f);
    render();

    const int row = 95; // between the -60 and -40 dB lines
    struct Tick
    {
        size_t index;
        int column;
    };
    // 100 Hz, 1 kHz and 10 kHz at 0.187, 0.506 and 0.872 of the width.
    for (const Tick t : {Tick{9, 86}, Tick{18, 234}, Tick{27, 404}})
    {
        const float x = (float)W * view.getHAxis()->getData()[t.index].position;
        ASSERT_EQ((int)x, t.column);
        // A 1.25-pixel line centred on the column's left edge.
        EXPECT_TRUE(hasColour(canvas.at(t.column, row), 30, 30, 30, 6)) << t.column;
        EXPECT_TRUE(hasColour(canvas.at(t.column - 1, row), 30, 30, 30, 6)) << t.column;
        EXPECT_TRUE(canvas.isBlack(t.column + 2, row)) << t.column;
        EXPECT_TRUE(canvas.isBlack(t.column - 3, row)) << t.column;
    }

    // The amplitude lines: -100 dB and 0 dB, across the width.
    for (const int line : {pixelRowOf(-100.0f), pixelRowOf(0.0f)})
    {
        EXPECT_TRUE(hasColour(canvas.at(160, line), 30, 30, 30, 6)) << line;
        EXPECT_TRUE(hasColour(canvas.at(160, line - 1), 30, 30, 30, 6)) << line;
        EXPECT_TRUE(canvas.isBlack(160, line + 2)) << line;
    }

    // The "1kHz" label stands centred on its line above the separator, if it can be drawn.
    const int labelInk = canvas.countBright(234 - 20, H - 16, 234 + 20, H - 2);
    if (canvas.fontLoaded)
        EXPECT_GT(labelInk, 20);
    else
        EXPECT_EQ(labelInk, 0);
}

// Frequency labels near the right edge ("20kHz" at 44.1 kHz, "10kHz" at 22.05 kHz) stay whole
// inside the view: drawn on a canvas wider than the view, no label ink lies past its edge.
TEST(DrawLabels, FrequencyLabelsStayWholeInsideTheView)
{
    constexpr int margin = 60;
    auto labelInk = [](const ImageCanvas& canvas, int x0, int x1)
    { return canvas.countBright(x0, H - 18, x1, H - 2); };
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        ImageCanvas canvas(W + margin, H);
        if (!canvas.fontLoaded)
            GTEST_SKIP() << "the display's font is not installed";
        VectorSpectrumView view;
        view.setViewSize(W, H);
        ZEVSpectrum model(&view, 1025, 44100.0f);
        model.reset(nearestPowerOfTwo((int)(rate / 23.0f)) / 2 + 1, rate);
        canvas.drawing.beginFrame((float)W, (float)H);
        view.draw(canvas.drawing);
        canvas.drawing.endFrame();

        EXPECT_EQ(labelInk(canvas, W, W + margin), 0);

        // The rightmost label is drawn, next to the edge.
        EXPECT_GT(labelInk(canvas, W - 40, W), 20);
    }
}

TEST_F(DrawTest, CurvesShowTheirColoursWhereTheirPointsAre)
{
    ZEVSpectrum model(&view, 1025, 44100.0f);
    model.reset(1025, 44100.0f);
    PerPart<std::vector<float>> parts;
    parts[Part::noise] = flat(-90.0f);
    parts[Part::sines] = flat(-50.0f);
    for (int i = 0; i < 300; ++i)
        model.updateCurves(parts, flat(-10.0f));
    render();

    const int x = 160; // about 350 Hz, clear of the grid lines at 300 and 400 Hz
    EXPECT_TRUE(hasColour(canvas.at(x, 30), 200, 200, 255)) << "the out line at -10 dB";
    EXPECT_TRUE(canvas.isBlack(x, 60)) << "above the sines";
    EXPECT_TRUE(hasColour(canvas.at(x, 125), 127, 0, 127)) << "the sines' fill alone";
    EXPECT_TRUE(hasColour(canvas.at(x, 175), 159, 32, 159)) << "the sines' fill over the noise's";
}

TEST_F(DrawTest, LegendRowsStepDownFromTheTop)
{
    // The second curve has no description and takes no row; the third shows opaque and with the
    // absolute line width, whatever its own alpha and width.
    auto red = addCurve(255, 0, 0, "red");
    auto green = addCurve(0, 255, 0);
    auto blue = addCurve(0, 0, 255, "blue");
    blue->setAlpha(0.2f);
    blue->setLineWidth(-3.0f);
    render();

    EXPECT_TRUE(hasColour(canvas.at(50, 12), 255, 0, 0, 80)); // 1.5 wide, centred on row 12
    EXPECT_TRUE(hasColour(canvas.at(50, 11), 255, 0, 0, 80));
    EXPECT_TRUE(canvas.isBlack(50, 9));
    EXPECT_TRUE(canvas.isBlack(38, 12)) << "the sample runs from x 40 to 60";
    EXPECT_TRUE(canvas.isBlack(62, 12));

    EXPECT_TRUE(hasColour(canvas.at(50, 24), 0, 0, 255, 2));
    EXPECT_TRUE(hasColour(canvas.at(50, 23), 0, 0, 255, 2));
    for (int y = 0; y < H - 2; ++y)
        ASSERT_EQ(canvas.at(50, y).getGreen(), 0) << "the undescribed curve has no entry";

    // The texts start at x 65 on the rows of their samples.
    if (canvas.fontLoaded)
    {
        EXPECT_GT(canvas.countBright(65, 6, 100, 18), 10);
        EXPECT_GT(canvas.countBright(65, 18, 100, 30), 10);
        EXPECT_EQ(canvas.countBright(65, 30, 100, 42), 0);
    }
}

TEST_F(DrawTest, ModelLegendHasARowPerCurve)
{
    ZEVSpectrum model(&view, 1025, 44100.0f);
    render();
    EXPECT_TRUE(hasColour(canvas.at(50, 12), 128, 128, 128)); // noise, 2 wide
    EXPECT_TRUE(hasColour(canvas.at(50, 11), 128, 128, 128));
    EXPECT_GT(canvas.at(50, 24).getRed(), 150); // sines, 1.5 wide
    EXPECT_EQ(canvas.at(50, 24).getGreen(), 0);
    EXPECT_GT(canvas.at(50, 36).getBlue(), canvas.at(50, 36).getRed()); // out
    EXPECT_GT(canvas.at(50, 36).getBlue(), 150);
}

TEST_F(DrawTest, LineJoinsTheDefinedNeighboursOfUndefinedPoints)
{
    auto curve = addCurve(255, 255, 255);
    curve->setLineWidth(2.0f);
    // Five points at x 0, 116, 232, 348, 464; the middle one is missing and would be high.
    curve->setValues({0.2f, 0.2f, undefined, 0.8f, 0.8f}, false, false);
    render();

    // From (116, 39.6) to (348, 158.4) in view units: at x 232 the line is at half height.
    EXPECT_TRUE(hasColour(canvas.at(232, 99), 255, 255, 255, 60));
    EXPECT_TRUE(canvas.isBlack(232, 99 - 6));
    EXPECT_TRUE(canvas.isBlack(232, 99 + 6));
    EXPECT_TRUE(hasColour(canvas.at(60, H - 40), 255, 255, 255, 60));
    EXPECT_TRUE(hasColour(canvas.at(400, H - 159), 255, 255, 255, 60));
}

TEST_F(DrawTest, FillStartsAndEndsAtTheDefinedPoints)
{
    auto curve = addCurve(255, 255, 255);
    curve->setFill(true);
    curve->setFillColor(255, 255, 255, 255);
    curve->setValues({undefined, 0.5f, 0.5f, 0.5f, undefined}, false, false);
    render();

    EXPECT_TRUE(hasColour(canvas.at(232, 150), 255, 255, 255, 0));
    EXPECT_TRUE(hasColour(canvas.at(120, 150), 255, 255, 255, 0));
    EXPECT_TRUE(canvas.isBlack(232, 90)) << "above the curve";
    EXPECT_TRUE(canvas.isBlack(100, 150)) << "left of the first defined point";
    EXPECT_TRUE(canvas.isBlack(370, 150)) << "right of the last defined point";
}

TEST_F(DrawTest, UndefinedCurvesDrawNothingButKeepTheirLegendEntry)
{
    auto fresh = addCurve(255, 0, 0, "fresh");
    auto single = addCurve(0, 255, 0, "single");
    single->setValues({0.5f}, false, false);
    auto cleared = addCurve(0, 0, 255, "cleared");
    cleared->setValues({0.3f, 0.6f, 0.9f}, false, true);
    cleared->clearValues();
    render();

    EXPECT_EQ(canvas.countLit(0, 48, W, H - 2), 0);
    EXPECT_TRUE(hasColour(canvas.at(50, 12), 255, 0, 0, 80));
    EXPECT_TRUE(hasColour(canvas.at(50, 24), 0, 255, 0, 80));
    EXPECT_TRUE(hasColour(canvas.at(50, 36), 0, 0, 255, 80));
}

TEST(CurveTest, PointsSpreadOverTheView)
{
    Curve curve(256);
    curve.setViewSize(464.5f, 198.9f); // sizes are truncated to whole pixels

    curve.setValues({0.5f}, false, false);
    ASSERT_EQ(curve.getXValues().size(), 1u);
    EXPECT_EQ(curve.getXValues()[0], 0.0f);
    EXPECT_EQ(curve.getYValues()[0], 0.5f * 198.0f);
    EXPECT_EQ(curve.getNumValues(), 256);

    curve.setValues(std::vector<float>(256, 0.0f), false, false);
    EXPECT_NEAR(curve.getXValues().back(), 464.0f, 1e-3);

    // A linear y scale normalizes over its range.
    curve.setYScale(Scale::LINEAR, -1.0f, 3.0f);
    curve.setValues({-1.0f, 1.0f, 3.0f}, false, true);
    EXPECT_EQ(curve.getYValues(), (std::vector<float>{0.0f, 99.0f, 198.0f}));

    // An x scale warps the evenly spaced positions.
    curve.setXScale(Scale::LOG, 0.0f, 22050.0f);
    curve.setValues({0.0f, 0.0f, 0.0f}, true, false);
    EXPECT_NEAR(curve.getXValues()[1], 464.0f * Scale::applyScale(Scale::LOG, 0.5f, 0.0f, 22050.0f),
                1e-3);
}

TEST(CurveTest, StyleAndDescription)
{
    Curve curve(4);
    curve.setAlpha(0.5f);
    curve.setColor(255, 0, 51);
    EXPECT_EQ(curve.getColor()[3], 1.0f);
    EXPECT_FLOAT_EQ(curve.getColor()[2], 0.2f);

    EXPECT_FALSE(curve.hasDescription());
    const int colour[4] = {1, 2, 3, 4};
    const std::string longText(300, 'x');
    curve.setDescription(longText.c_str(), colour);
    EXPECT_EQ(curve.getDescription(), std::string(255, 'x')) << "cut, not overrun";
    curve.setDescription("noise", colour);
    EXPECT_EQ(curve.getDescription(), "noise");
    EXPECT_EQ(curve.getDescriptionColor()[3], 4);
}

TEST(CurveTest, UndefinedPointsAreRecognised)
{
    using V = std::vector<float>;
    struct Case
    {
        V x, y;
        int minValues;
        bool undefined;
    };
    const Case cases[] = {
        {V{1, 2}, V{1, 2}, 2, false},
        {V{1, 2}, V{1}, 1, true},                          // lengths differ
        {V{1, undefined, 3}, V{1, 2, undefined}, 2, true}, // one point has both
        {V{1, undefined, 3}, V{1, 2, 3}, 2, false},
        {V{}, V{}, 2, true},
        {V{1, NAN}, V{1, 2}, 2, true}, // not a number is no place either
    };
    for (const auto& c : cases)
        EXPECT_EQ(VectorSpectrumView::isCurveUndefined(c.x, c.y, c.minValues), c.undefined);
}
