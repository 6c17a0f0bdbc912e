#pragma once

#include "SpectrumView.h"

#include <vector>

struct NVGcontext;

/** Draws the view with our nvg layer: grid, curves, labels, legend and the bottom separator.
    Runs on the render thread; the curves and axes must not change meanwhile. */
class SpectrumViewNVG : public SpectrumView
{
public:
    SpectrumViewNVG();
    ~SpectrumViewNVG() override = default;

    /** The legend in the top right corner instead of beside the dB labels, where a still
        picture reads it as one more label. */
    void setLegendAtRight(bool atRight) { legendAtRight = atRight; }

    /** The whole view; a null context draws nothing. */
    void draw(NVGcontext* ctx);

    void drawAxis(NVGcontext* ctx, Axis* axis, bool horizontal, bool lines);
    void drawAxis(NVGcontext* ctx, bool lines);
    void drawCurves(NVGcontext* ctx);
    void drawLineCurve(NVGcontext* ctx, Curve* curve);
    void drawFillCurve(NVGcontext* ctx, Curve* curve);
    void drawCurveDescriptions(NVGcontext* ctx);
    void drawSeparatorY0(NVGcontext* ctx);
    void setCurveDrawStyle(NVGcontext* ctx, Curve* curve);

    /** True when the lengths differ or fewer than minValues points are defined. */
    static bool isCurveUndefined(const std::vector<float>& xValues,
                                 const std::vector<float>& yValues, int minValues);

    /** The width of text in the view's font. */
    static float measureText(NVGcontext* ctx, float fontSize, const char* text);
    /** y upwards from the bottom of the view; empty texts draw nothing. */
    void drawText(NVGcontext* ctx, float x, float y, float fontSize, const char* text,
                  const int colour[4], int hAlign, int vAlign);

private:
    bool legendAtRight = false;
};
