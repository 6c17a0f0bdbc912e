/*
 * Renders the spectrum view with NanoVG in layers: axis lines, then curves, then axis labels,
 * legend and a bottom separator. Axes and curves hold y growing upwards from the bottom, so
 * drawing flips it against viewHeight. Each routine wraps its state changes in nvgSave and
 * nvgRestore so styles don't leak between layers, and all text goes through drawText, which
 * applies the same flip.
 */
#include "SpectrumViewNVG.h"

#include "Axis.h"
#include "Curve.h"
#include "nvg/NVGcontext.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const fontName = "Roboto-Bold";
constexpr float labelFontSize = 12.0f;
constexpr float labelMargin = 2.4f;

unsigned char toByte(int v)
{
    // Keeps the low 8 bits; for example, 300 gives 44.
    return (unsigned char)(v & 0xff);
}

unsigned char floatToByte(float v)
{
    // Channels in [0, 1] scale to [0, 255]; 1.0 gives 255.
    return toByte((int)(v * 255.0f));
}

NVGcolor toNVGColor(const float c[4])
{
    return nvgRGBA(floatToByte(c[0]), floatToByte(c[1]), floatToByte(c[2]), floatToByte(c[3]));
}

// The style of setCurveDrawStyle, with overrides for the legend, which must not touch the curve.
void applyCurveStyle(NVGcontext* ctx, float lineWidth, const float colour[4],
                     const float fillColour[4])
{
    nvgLineJoin(ctx, NVG_BEVEL);
    nvgStrokeWidth(ctx, lineWidth);
    nvgStrokeColor(ctx, toNVGColor(colour));
    nvgFillColor(ctx, toNVGColor(fillColour));
}
} // namespace

SpectrumViewNVG::SpectrumViewNVG()
{
    viewWidth = 256;
    viewHeight = 256;
}

void SpectrumViewNVG::draw(NVGcontext* ctx)
{
    if (ctx == nullptr)
        return;

    // Grid lines go under the curves and labels over them, so drawAxis runs twice with a different
    // lines flag.
    drawAxis(ctx, true);

    nvgSave(ctx);
    drawCurves(ctx);
    nvgRestore(ctx);

    drawAxis(ctx, false);
    drawCurveDescriptions(ctx);
    drawSeparatorY0(ctx);
}

void SpectrumViewNVG::drawAxis(NVGcontext* ctx, bool lines)
{
    if (hAxis != nullptr)
        drawAxis(ctx, hAxis, true, lines);
    if (vAxis != nullptr)
        drawAxis(ctx, vAxis, false, lines);
}

void SpectrumViewNVG::drawAxis(NVGcontext* ctx, Axis* axis, bool horizontal, bool lines)
{
    const float w = (float)viewWidth;
    const float h = (float)viewHeight;
    const int* axisColour = axis->getAxisColor();
    const int* labelColour = axis->getLabelColor();
    const auto& ticks = axis->getData();
    const size_t n = ticks.size();

    nvgSave(ctx);
    nvgStrokeWidth(ctx, axis->getLineWidth());
    nvgStrokeColor(ctx, nvgRGBA(toByte(axisColour[0]), toByte(axisColour[1]), toByte(axisColour[2]),
                                toByte(axisColour[3])));

    for (size_t i = 0; i < n; ++i)
    {
        const float t = ticks[i].position;
        const char* label = ticks[i].label.c_str();
        const bool first = (i == 0);
        const bool last = (i == n - 1);

        if (horizontal)
        {
            const float x = w * t;
            // getLabelOffsetY is a fraction of the height; labelY is bottom-up, and drawText flips
            // it.
            const float labelY = axis->getLabelOffsetY() * h + labelMargin;
            if (lines)
            {
                // Only inner ticks get a line, with x truncated to a whole pixel.
                if (!first && !last)
                {
                    const float px = std::trunc(x);
                    nvgBeginPath(ctx);
                    nvgMoveTo(ctx, px, h);
                    nvgLineTo(ctx, px, 0.0f);
                    nvgStroke(ctx);
                }
                // In the lines pass, nothing else is drawn for a tick.
                continue;
            }
            if (ticks[i].label.empty())
                continue;
            // The end labels hang inwards so that they stay inside the view.
            if (first)
                drawText(ctx, x + labelMargin, labelY, labelFontSize, label, labelColour,
                         NVG_ALIGN_LEFT, NVG_ALIGN_BOTTOM);
            if (last)
                drawText(ctx, x - labelMargin, labelY, labelFontSize, label, labelColour,
                         NVG_ALIGN_RIGHT, NVG_ALIGN_BOTTOM);
            if (!first && !last)
            {
                // Centred on its line, but kept whole inside the view: near Nyquist ("20kHz" at
                // 44.1 kHz) half of it would stand past the edge.
                const float half = 0.5f * measureText(ctx, labelFontSize, label);
                // Example: w = 464, x = 460 and a label 30 wide give half = 15 and centre =
                // min(460, 446.6) = 446.6.
                const float centre =
                    std::max(labelMargin + half, std::min(x, w - labelMargin - half));
                drawText(ctx, centre, labelY, labelFontSize, label, labelColour, NVG_ALIGN_CENTER,
                         NVG_ALIGN_BOTTOM);
            }
        }
        else
        {
            // t is a fraction of the height measured from the bottom, shifted by the label offset.
            const float y = axis->getLabelOffsetY() * h + t * h;
            const float labelX = axis->getLabelOffsetX() * w + labelMargin;
            if (lines)
            {
                if (!first && !last)
                {
                    // y is truncated before flipping, so grid lines land on whole pixels.
                    const float py = h - std::trunc(y);
                    nvgBeginPath(ctx);
                    nvgMoveTo(ctx, 0.0f, py);
                    nvgLineTo(ctx, w, py);
                    nvgStroke(ctx);
                }
                continue;
            }
            if (ticks[i].label.empty())
                continue;
            // The first label moves up 9 units and the last down 18, in bottom-up coordinates.
            if (first)
                drawText(ctx, labelX, y + 9.0f, labelFontSize, label, labelColour, NVG_ALIGN_LEFT,
                         NVG_ALIGN_BOTTOM);
            if (last)
                drawText(ctx, labelX, y - 18.0f, labelFontSize, label, labelColour, NVG_ALIGN_LEFT,
                         NVG_ALIGN_BOTTOM);
            if (!first && !last)
                drawText(ctx, labelX, y, labelFontSize, label, labelColour, NVG_ALIGN_LEFT,
                         NVG_ALIGN_MIDDLE | NVG_ALIGN_BOTTOM);
        }
    }
    nvgRestore(ctx);
}

void SpectrumViewNVG::drawCurves(NVGcontext* ctx)
{
    for (auto* curve : curves)
    {
        // Curves are drawn in list order, so later ones cover earlier ones.
        if (curve->getFill())
            drawFillCurve(ctx, curve);
        else
            drawLineCurve(ctx, curve);
    }
}

void SpectrumViewNVG::setCurveDrawStyle(NVGcontext* ctx, Curve* curve)
{
    applyCurveStyle(ctx, curve->getLineWidth(), curve->getColor(), curve->getFillColor());
}

void SpectrumViewNVG::drawLineCurve(NVGcontext* ctx, Curve* curve)
{
    const auto& xs = curve->getXValues();
    const auto& ys = curve->getYValues();
    // Needs x and y vectors of equal length with at least two defined points.
    if (isCurveUndefined(xs, ys, 2))
        return;

    const float h = (float)viewHeight;
    nvgSave(ctx);
    setCurveDrawStyle(ctx, curve);
    nvgBeginPath(ctx);

    // Undefined points are skipped, so the line bridges them.
    bool started = false;
    for (size_t i = 0; i < xs.size(); ++i)
    {
        if (!Curve::isDefined(xs[i]) || !Curve::isDefined(ys[i]))
            continue;
        if (!started)
        {
            // The first defined point is both moved to and lined to, which gives a zero-length
            // first segment.
            nvgMoveTo(ctx, xs[i], h - ys[i]);
            started = true;
        }
        nvgLineTo(ctx, xs[i], h - ys[i]);
    }
    nvgStroke(ctx);
    nvgRestore(ctx);
}

void SpectrumViewNVG::drawFillCurve(NVGcontext* ctx, Curve* curve)
{
    const auto& xs = curve->getXValues();
    const auto& ys = curve->getYValues();
    if (isCurveUndefined(xs, ys, 2))
        return;

    const float h = (float)viewHeight;
    const float lw = curve->getLineWidth();
    // The shape is widened by lw at both ends, and its bottom edge lies lw below the view's
    // bottom.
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

    nvgSave(ctx);
    setCurveDrawStyle(ctx, curve);
    nvgBeginPath(ctx);
    // isCurveUndefined has ensured at least two defined points, so firstDefined < lastDefined and
    // the loop covers both.
    for (size_t k = firstDefined; k <= lastDefined; ++k)
    {
        if (!Curve::isDefined(xs[k]) || !Curve::isDefined(ys[k]))
            continue;

        const float x = xs[k];
        const float top = h - ys[k];
        // Example: a first defined point at x = 10 with lw = 2 starts at (8, bottom), rises to (8,
        // top) and then follows the curve.
        if (k == firstDefined)
        {
            nvgMoveTo(ctx, x - lw, bottom);
            nvgLineTo(ctx, x - lw, top);
        }
        nvgLineTo(ctx, x, top);
        if (k == lastDefined)
        {
            nvgLineTo(ctx, x + lw, top);
            nvgLineTo(ctx, x + lw, bottom);
            nvgClosePath(ctx);
        }
    }
    // The closed shape is filled first, then outlined with the curve's stroke.
    nvgFill(ctx);
    nvgStroke(ctx);
    nvgRestore(ctx);
}

void SpectrumViewNVG::drawCurveDescriptions(NVGcontext* ctx)
{
    const float h = (float)viewHeight;
    const float opaque = 1.0f;
    float left = 40.0f;
    // For a right-hand legend, left leaves room for the 25-unit sample line and gap plus the
    // widest description, ending 8 short of the edge; width 464 with a widest description of 60
    // gives 371.
    if (legendAtRight)
    {
        float widest = 0.0f;
        for (auto* curve : curves)
            if (curve->hasDescription())
                widest = std::max(widest,
                                  measureText(ctx, labelFontSize, curve->getDescription().c_str()));
        left = (float)viewWidth - 8.0f - 25.0f - widest;
    }
    int k = 0;
    for (auto* curve : curves)
    {
        if (!curve->hasDescription())
            continue;

        // Entries stack downwards from near the top, in bottom-up units: entry 0 at h - 14, entry
        // 1 at h - 26, and so on.
        const float y = (float)((double)h - (k * 12.0 + 14.0));
        ++k;

        // The legend shows the line opaque and at least as wide as zero.
        const float* c = curve->getColor();
        const float* f = curve->getFillColor();
        const float colour[4] = {c[0], c[1], c[2], opaque};
        const float fillColour[4] = {f[0], f[1], f[2], opaque};

        nvgSave(ctx);
        applyCurveStyle(ctx, std::fabs(curve->getLineWidth()), colour, fillColour);
        nvgBeginPath(ctx);
        // The sample line is drawn directly in NanoVG's top-down space, hence h - (y + 2), level
        // with the text that drawText flips.
        nvgMoveTo(ctx, left, h - (y + 2.0f));
        nvgLineTo(ctx, left + 20.0f, h - (y + 2.0f));
        nvgStroke(ctx);

        // hasDescription alone gives an entry a slot, so an empty description shows only its line.
        if (!curve->getDescription().empty())
            drawText(ctx, left + 25.0f, y + 2.0f, labelFontSize, curve->getDescription().c_str(),
                     curve->getDescriptionColor(), NVG_ALIGN_LEFT, NVG_ALIGN_MIDDLE);
        nvgRestore(ctx);
    }
}

void SpectrumViewNVG::drawSeparatorY0(NVGcontext* ctx)
{
    const float w = (float)viewWidth;
    const float h = (float)viewHeight;
    nvgSave(ctx);
    nvgStrokeWidth(ctx, 2.0f);
    nvgStrokeColor(ctx, nvgRGBA(147, 147, 147, 255));
    nvgBeginPath(ctx);
    nvgMoveTo(ctx, 0.0f, h - 1.0f);
    nvgLineTo(ctx, w, h - 1.0f);
    nvgStroke(ctx);
    nvgRestore(ctx);
}

bool SpectrumViewNVG::isCurveUndefined(const std::vector<float>& xValues,
                                       const std::vector<float>& yValues, int minValues)
{
    // Vectors of different lengths count as undefined, so nothing reads past the shorter one.
    if (xValues.size() != yValues.size())
        return true;

    int count = 0;
    for (size_t i = 0; i < xValues.size(); ++i)
    {
        if (Curve::isDefined(xValues[i]) && Curve::isDefined(yValues[i]))
        {
            // Returns at the minValues-th defined pair; for example, with minValues 2 and defined
            // points at 0 and 5, it returns false at index 5.
            if (++count >= minValues)
                return false;
        }
    }
    // A minValues of 0 or less makes any pair of vectors of equal length count as defined, even
    // empty ones.
    return count < minValues;
}

float SpectrumViewNVG::measureText(NVGcontext* ctx, float fontSize, const char* text)
{
    nvgSave(ctx);
    nvgFontSize(ctx, fontSize);
    nvgFontFace(ctx, fontName);
    // nvgTextBounds returns the text's horizontal advance for this font and size.
    const float width = nvgTextBounds(ctx, 0.0f, 0.0f, text, nullptr, nullptr);
    nvgRestore(ctx);
    return width;
}

void SpectrumViewNVG::drawText(NVGcontext* ctx, float x, float y, float fontSize, const char* text,
                               const int colour[4], int hAlign, int vAlign)
{
    // Null or empty text draws nothing, so callers can pass blank labels unchecked.
    if (text == nullptr || text[0] == '\0')
        return;

    nvgSave(ctx);
    nvgFontSize(ctx, fontSize);
    nvgFontFace(ctx, fontName);
    nvgFontBlur(ctx, 0.0f);
    nvgTextAlign(ctx, hAlign | vAlign);
    nvgFillColor(
        ctx, nvgRGBA(toByte(colour[0]), toByte(colour[1]), toByte(colour[2]), toByte(colour[3])));
    // y comes in bottom-up and is flipped against viewHeight here.
    nvgText(ctx, x, (float)viewHeight - y, text, nullptr);
    nvgRestore(ctx);
}
