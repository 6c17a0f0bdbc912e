/*
 * Renders the spectrum view onto a VectorCanvas in fixed layers: grid lines, then the curves, then
 * the axis labels, the legend and a bottom separator. Callers measure positions upwards from the
 * bottom of the view, and each step flips them to canvas coordinates as h - y. Each drawing step
 * brackets its style changes with save and restore, so no step inherits another's colours, widths
 * or font. Text is measured and drawn with the same face and size, so the centred labels and the
 * right-aligned legend line up with what is drawn.
 */
#include "VectorSpectrumView.h"

#include "Axis.h"
#include "Curve.h"
#include "vector/VectorCanvas.h"

#include <algorithm>
#include <cmath>

namespace
{
// Every label and legend text is both measured and drawn with this face and labelFontSize, so
// measured widths match drawn widths.
const char* const fontName = "Roboto-Bold";
constexpr float labelFontSize = 12.0f;
// Gap between a label and the view edge or its tick, in view units.
constexpr float labelMargin = 2.4f;

// Keeps the low eight bits, so 0 to 255 pass through unchanged.
unsigned char toByte(int v)
{
    return (unsigned char)(v & 0xff);
}

// Maps 0..1 onto 0..255 by truncation: 0.5 gives 127, 1.0 gives 255.
unsigned char floatToByte(float v)
{
    return toByte((int)(v * 255.0f));
}

// Converts the curve's float RGBA, each component in 0..1, into a JUCE colour.
juce::Colour toColour(const float c[4])
{
    return juce::Colour::fromRGBA(floatToByte(c[0]), floatToByte(c[1]), floatToByte(c[2]),
                                  floatToByte(c[3]));
}

// The style of setCurveDrawStyle, with overrides for the legend, which must not touch the curve.
void applyCurveStyle(VectorCanvas& canvas, float lineWidth, const float colour[4],
                     const float fillColour[4])
{
    canvas.setLineJoin(VectorCanvas::LineJoin::bevel);
    canvas.setStrokeWidth(lineWidth);
    canvas.setStrokeColour(toColour(colour));
    canvas.setFillColour(toColour(fillColour));
}
} // namespace

// The default 256 x 256 view size, which the drawing steps use until SpectrumView changes
// viewWidth and viewHeight.
VectorSpectrumView::VectorSpectrumView()
{
    viewWidth = 256;
    viewHeight = 256;
}

// Grid lines go down first so that curves cover them, and labels, legend and separator come last
// so that they stay readable over filled curves.
void VectorSpectrumView::draw(VectorCanvas& canvas)
{
    drawAxes(canvas, AxisLayer::lines);

    canvas.save();
    drawCurves(canvas);
    canvas.restore();

    drawAxes(canvas, AxisLayer::labels);
    drawCurveDescriptions(canvas);
    drawSeparatorY0(canvas);
}

void VectorSpectrumView::drawAxes(VectorCanvas& canvas, AxisLayer layer)
{
    if (hAxis != nullptr)
        drawAxis(canvas, hAxis, layer);
    if (vAxis != nullptr)
        drawAxis(canvas, vAxis, layer);
}

void VectorSpectrumView::drawAxis(VectorCanvas& canvas, Axis* axis, AxisLayer layer)
{
    // An axis counts as horizontal only when it is the view's hAxis; any other axis is drawn as
    // vertical.
    const bool horizontal = axis == hAxis;
    const bool lines = layer == AxisLayer::lines;
    const float w = (float)viewWidth;
    const float h = (float)viewHeight;
    const int* axisColour = axis->getAxisColor();
    const int* labelColour = axis->getLabelColor();
    const auto& ticks = axis->getData();
    const size_t n = ticks.size();

    canvas.save();
    canvas.setStrokeWidth(axis->getLineWidth());
    canvas.setStrokeColour(juce::Colour::fromRGBA(toByte(axisColour[0]), toByte(axisColour[1]),
                                                  toByte(axisColour[2]), toByte(axisColour[3])));

    for (size_t i = 0; i < n; ++i)
    {
        const float t = ticks[i].position;
        const char* label = ticks[i].label.c_str();
        const bool first = (i == 0);
        const bool last = (i == n - 1);

        // Example: with w = 256, a tick at t = 0.5 puts its line and label at x = 128.
        if (horizontal)
        {
            const float x = w * t;
            const float labelY = axis->getLabelOffsetY() * h + labelMargin;
            if (lines)
            {
                // The first and last ticks get no grid line, since they lie on the view's edges.
                if (!first && !last)
                {
                    // Truncating snaps the line to a whole unit, so 1-unit lines fall on pixel
                    // boundaries rather than being smeared across two.
                    const float px = std::trunc(x);
                    canvas.beginPath();
                    canvas.moveTo(px, h);
                    canvas.lineTo(px, 0.0f);
                    canvas.stroke();
                }
                // In the lines layer no label is drawn, and in the labels layer no line is drawn,
                // so each tick appears once in each layer.
                continue;
            }
            if (ticks[i].label.empty())
                continue;
            // The end labels hang inwards so that they stay inside the view.
            if (first)
                drawText(canvas, x + labelMargin, labelY, labelFontSize, label, labelColour,
                         VectorCanvas::alignLeft, VectorCanvas::alignBottom);
            if (last)
                drawText(canvas, x - labelMargin, labelY, labelFontSize, label, labelColour,
                         VectorCanvas::alignRight, VectorCanvas::alignBottom);
            if (!first && !last)
            {
                // Centred on its line, but kept whole inside the view: near Nyquist ("20kHz" at
                // 44.1 kHz) half of it would stand past the edge.
                const float half = 0.5f * measureText(canvas, labelFontSize, label);
                // Example: w = 256, x = 250 and a label 30 wide give half = 15, so the centre is
                // clamped to min(250, 238.6) = 238.6 and the label ends 2.4 inside the right edge.
                const float centre =
                    std::max(labelMargin + half, std::min(x, w - labelMargin - half));
                drawText(canvas, centre, labelY, labelFontSize, label, labelColour,
                         VectorCanvas::alignCentre, VectorCanvas::alignBottom);
            }
        }
        else
        {
            // y is measured upwards from the bottom and includes the axis's vertical label offset
            // scaled by h.
            const float y = axis->getLabelOffsetY() * h + t * h;
            const float labelX = axis->getLabelOffsetX() * w + labelMargin;
            if (lines)
            {
                if (!first && !last)
                {
                    // Flips the upward y into canvas coordinates, where y grows downwards.
                    const float py = h - std::trunc(y);
                    canvas.beginPath();
                    canvas.moveTo(0.0f, py);
                    canvas.lineTo(w, py);
                    canvas.stroke();
                }
                continue;
            }
            if (ticks[i].label.empty())
                continue;
            // The first label is drawn 9 units above its tick and the last 18 units below it, both
            // measured upwards.
            if (first)
                drawText(canvas, labelX, y + 9.0f, labelFontSize, label, labelColour,
                         VectorCanvas::alignLeft, VectorCanvas::alignBottom);
            if (last)
                drawText(canvas, labelX, y - 18.0f, labelFontSize, label, labelColour,
                         VectorCanvas::alignLeft, VectorCanvas::alignBottom);
            if (!first && !last)
                drawText(canvas, labelX, y, labelFontSize, label, labelColour,
                         VectorCanvas::alignLeft,
                         VectorCanvas::alignMiddle | VectorCanvas::alignBottom);
        }
    }
    canvas.restore();
}

void VectorSpectrumView::drawCurves(VectorCanvas& canvas)
{
    for (auto* curve : curves)
    {
        // A curve is drawn either as a filled shape with an outline or as a plain line, never
        // both.
        if (curve->getFill())
            drawFillCurve(canvas, curve);
        else
            drawLineCurve(canvas, curve);
    }
}

void VectorSpectrumView::setCurveDrawStyle(VectorCanvas& canvas, Curve* curve)
{
    applyCurveStyle(canvas, curve->getLineWidth(), curve->getColor(), curve->getFillColor());
}

void VectorSpectrumView::drawLineCurve(VectorCanvas& canvas, Curve* curve)
{
    const auto& xs = curve->getXValues();
    const auto& ys = curve->getYValues();
    // A line needs at least two defined points; otherwise nothing is drawn and the canvas is
    // untouched.
    if (isCurveUndefined(xs, ys, 2))
        return;

    const float h = (float)viewHeight;
    canvas.save();
    setCurveDrawStyle(canvas, curve);
    canvas.beginPath();

    // Undefined points are skipped, so the line bridges them.
    bool started = false;
    for (size_t i = 0; i < xs.size(); ++i)
    {
        if (!Curve::isDefined(xs[i]) || !Curve::isDefined(ys[i]))
            continue;
        // The first defined point opens the path, and every later defined point extends it.
        if (!started)
        {
            canvas.moveTo(xs[i], h - ys[i]);
            started = true;
        }
        canvas.lineTo(xs[i], h - ys[i]);
    }
    canvas.stroke();
    canvas.restore();
}

void VectorSpectrumView::drawFillCurve(VectorCanvas& canvas, Curve* curve)
{
    const auto& xs = curve->getXValues();
    const auto& ys = curve->getYValues();
    if (isCurveUndefined(xs, ys, 2))
        return;

    const float h = (float)viewHeight;
    const float lw = curve->getLineWidth();
    // The shape's bottom edge lies lw below the view, so its stroked outline there falls outside
    // the view.
    const float bottom = h + lw;

    // The outline starts and closes at the first and last defined points, so undefined ends
    // neither open the shape nor leave it without a start.
    size_t firstDefined = xs.size();
    size_t lastDefined = 0;
    for (size_t i = 0; i < xs.size(); ++i)
    {
        if (Curve::isDefined(xs[i]) && Curve::isDefined(ys[i]))
        {
            if (firstDefined == xs.size())
                firstDefined = i;
            lastDefined = i;
        }
    }

    canvas.save();
    setCurveDrawStyle(canvas, curve);
    canvas.beginPath();
    // isCurveUndefined passed, so at least two points are defined and firstDefined < lastDefined
    // are both valid indices.
    for (size_t k = firstDefined; k <= lastDefined; ++k)
    {
        if (!Curve::isDefined(xs[k]) || !Curve::isDefined(ys[k]))
            continue;

        const float x = xs[k];
        const float top = h - ys[k];
        if (k == firstDefined)
        {
            // The shape starts lw left of the first point and ends lw right of the last, so the
            // outline's vertical sides sit beside the data rather than on it.
            canvas.moveTo(x - lw, bottom);
            canvas.lineTo(x - lw, top);
        }
        canvas.lineTo(x, top);
        if (k == lastDefined)
        {
            canvas.lineTo(x + lw, top);
            canvas.lineTo(x + lw, bottom);
            canvas.closePath();
        }
    }
    // Filling first and stroking second puts the outline over the fill.
    canvas.fill();
    canvas.stroke();
    canvas.restore();
}

void VectorSpectrumView::drawCurveDescriptions(VectorCanvas& canvas)
{
    const float h = (float)viewHeight;
    const float opaque = 1.0f;
    // Legend entries start 40 units from the left edge unless legendAtRight is set.
    float left = 40.0f;
    if (legendAtRight)
    {
        float widest = 0.0f;
        for (auto* curve : curves)
            if (curve->hasDescription())
                widest = std::max(
                    widest, measureText(canvas, labelFontSize, curve->getDescription().c_str()));
        // Places the longest text's end 8 units from the right edge: with viewWidth 256 and widest
        // 60, left = 163, so the text runs from 188 to 248.
        left = (float)viewWidth - 8.0f - 25.0f - widest;
    }
    int k = 0;
    for (auto* curve : curves)
    {
        if (!curve->hasDescription())
            continue;

        // Entries stack downwards 12 units apart: with h = 256 the first sits at y = 242 and the
        // second at 230, measured upwards.
        const float y = (float)((double)h - (k * 12.0 + 14.0));
        ++k;

        // The legend shows the line opaque and at least as wide as zero.
        const float* c = curve->getColor();
        const float* f = curve->getFillColor();
        const float colour[4] = {c[0], c[1], c[2], opaque};
        const float fillColour[4] = {f[0], f[1], f[2], opaque};

        canvas.save();
        applyCurveStyle(canvas, std::fabs(curve->getLineWidth()), colour, fillColour);
        canvas.beginPath();
        // A 20-unit sample line at y + 2, flipped to canvas coordinates: 256 - 244 = 12 for the
        // first entry.
        canvas.moveTo(left, h - (y + 2.0f));
        canvas.lineTo(left + 20.0f, h - (y + 2.0f));
        canvas.stroke();

        if (!curve->getDescription().empty())
            drawText(canvas, left + 25.0f, y + 2.0f, labelFontSize, curve->getDescription().c_str(),
                     curve->getDescriptionColor(), VectorCanvas::alignLeft,
                     VectorCanvas::alignMiddle);
        canvas.restore();
    }
}

// A grey 2-unit line centred 1 unit above the bottom edge, so it covers the last two rows of the
// view.
void VectorSpectrumView::drawSeparatorY0(VectorCanvas& canvas)
{
    const float w = (float)viewWidth;
    const float h = (float)viewHeight;
    canvas.save();
    canvas.setStrokeWidth(2.0f);
    canvas.setStrokeColour(juce::Colour::fromRGBA(147, 147, 147, 255));
    canvas.beginPath();
    canvas.moveTo(0.0f, h - 1.0f);
    canvas.lineTo(w, h - 1.0f);
    canvas.stroke();
    canvas.restore();
}

bool VectorSpectrumView::isCurveUndefined(const std::vector<float>& xValues,
                                          const std::vector<float>& yValues, int minValues)
{
    // Mismatched lengths count as undefined, so the drawing loops can index both vectors with the
    // same i.
    if (xValues.size() != yValues.size())
        return true;

    int count = 0;
    for (size_t i = 0; i < xValues.size(); ++i)
    {
        if (Curve::isDefined(xValues[i]) && Curve::isDefined(yValues[i]))
        {
            // Stops at the minValues-th defined pair, without scanning the rest.
            if (++count >= minValues)
                return false;
        }
    }
    return count < minValues;
}

float VectorSpectrumView::measureText(VectorCanvas& canvas, float fontSize, const char* text)
{
    canvas.save();
    canvas.setFontSize(fontSize);
    canvas.setFontFace(fontName);
    // Only the returned advance width is used; the bounds are not requested.
    const float width = canvas.textBounds(0.0f, 0.0f, text, nullptr, nullptr);
    canvas.restore();
    return width;
}

void VectorSpectrumView::drawText(VectorCanvas& canvas, float x, float y, float fontSize,
                                  const char* text, const int colour[4], int hAlign, int vAlign)
{
    if (text == nullptr || text[0] == '\0')
        return;

    canvas.save();
    canvas.setFontSize(fontSize);
    canvas.setFontFace(fontName);
    canvas.setTextAlign(hAlign | vAlign);
    canvas.setFillColour(juce::Colour::fromRGBA(toByte(colour[0]), toByte(colour[1]),
                                                toByte(colour[2]), toByte(colour[3])));
    // The caller's y is measured upwards, so it is flipped here against the view height.
    canvas.text(x, (float)viewHeight - y, text, nullptr);
    canvas.restore();
}
