#pragma once

#include "SpectrumView.h"

#include <vector>

class VectorCanvas;

/** Draws the view on a VectorCanvas: grid, curves, labels, legend and the bottom separator.
    Runs on the render thread; the curves and axes must not change meanwhile. */
class VectorSpectrumView : public SpectrumView
{
public:
    VectorSpectrumView();
    ~VectorSpectrumView() override = default;

    /** The legend in the top right corner instead of beside the dB labels, where a still
        picture reads it as one more label. */
    void setLegendAtRight(bool atRight) { legendAtRight = atRight; }

    /** The whole view. */
    void draw(VectorCanvas& canvas);

    /** True when the lengths differ or fewer than minValues points are defined. */
    static bool isCurveUndefined(const std::vector<float>& xValues,
                                 const std::vector<float>& yValues, int minValues);

private:
    /** The grid lines go under the curves, the labels over them. */
    enum class AxisLayer
    {
        lines,
        labels
    };
    void drawAxes(VectorCanvas& canvas, AxisLayer layer);
    void drawAxis(VectorCanvas& canvas, Axis* axis, AxisLayer layer);
    void drawCurves(VectorCanvas& canvas);
    void drawLineCurve(VectorCanvas& canvas, Curve* curve);
    void drawFillCurve(VectorCanvas& canvas, Curve* curve);
    void drawCurveDescriptions(VectorCanvas& canvas);
    void drawSeparatorY0(VectorCanvas& canvas);
    void setCurveDrawStyle(VectorCanvas& canvas, Curve* curve);

    /** The width of text in the view's font. */
    static float measureText(VectorCanvas& canvas, float fontSize, const char* text);
    /** y upwards from the bottom of the view; empty texts draw nothing. */
    void drawText(VectorCanvas& canvas, float x, float y, float fontSize, const char* text,
                  const int colour[4], int hAlign, int vAlign);

    bool legendAtRight = false;
};
