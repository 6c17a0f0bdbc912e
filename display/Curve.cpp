/*
 * Keeps one plotted line's style and its points in view pixels. The setters store scales, colours
 * and view size. setValues builds the points: x is spread evenly over 0 … 1, and x and y are
 * optionally warped with their stored scales. Both are then multiplied by the view width and
 * height. Changing the view size does not touch points already built, so it has to be set before
 * setValues.
 */
#include "Curve.h"

#include "SampleBuffers.h"

#include <algorithm>
#include <cstring>

Curve::Curve(int count)
    : numValues(count), xValues((size_t)std::max(count, 0), kUndefinedValue),
      yValues((size_t)std::max(count, 0), kUndefinedValue), scale(std::make_unique<Scale>())
{
}

Curve::~Curve() = default;

void Curve::setDescription(const char* text, const int colour[4])
{
    descriptionSet = (text != nullptr);
    // strnlen reads at most 255 characters, so longer texts are cut there.
    description.assign(text != nullptr ? text : "",
                       text != nullptr ? strnlen(text, kMaxDescriptionLength) : 0);
    std::copy(colour, colour + 4, descriptionColor);
}

void Curve::setXScale(Scale::Type type, float minValue, float maxValue)
{
    xScaleType = type;
    xMin = minValue;
    xMax = maxValue;
}

void Curve::setYScale(Scale::Type type, float minValue, float maxValue)
{
    yScaleType = type;
    yMin = minValue;
    yMax = maxValue;
}

void Curve::getXScale(Scale::Type* type, float* minValue, float* maxValue) const
{
    *type = xScaleType;
    *minValue = xMin;
    *maxValue = xMax;
}

void Curve::getYScale(Scale::Type* type, float* minValue, float* maxValue) const
{
    *type = yScaleType;
    *minValue = yMin;
    *maxValue = yMax;
}

void Curve::setColor(int r, int g, int b)
{
    // Integer components 0 … 255 become 0 … 1 floats; for example, 51 becomes 0.2.
    color[0] = (float)r / 255.0f;
    color[1] = (float)g / 255.0f;
    color[2] = (float)b / 255.0f;
    color[3] = 1.0f;
}

void Curve::setAlpha(float alpha)
{
    color[3] = alpha;
}

void Curve::setFill(bool fillFlag)
{
    fill = fillFlag;
}

void Curve::setFillColor(int r, int g, int b, int a)
{
    fillColor[0] = (float)r / 255.0f;
    fillColor[1] = (float)g / 255.0f;
    fillColor[2] = (float)b / 255.0f;
    fillColor[3] = (float)a / 255.0f;
}

void Curve::setLineWidth(float width)
{
    lineWidth = width;
}

void Curve::setViewSize(float width, float height)
{
    viewWidth = width;
    viewHeight = height;
}

void Curve::clearValues()
{
    // The vectors keep their sizes; only the values change.
    SampleBuffers::fillValue(&xValues, kUndefinedValue);
    SampleBuffers::fillValue(&yValues, kUndefinedValue);
}

void Curve::setValues(const std::vector<float>& values, bool applyXScale, bool applyYScale)
{
    // The view size is cut to whole pixels first, so a width of 300.7 spreads the points over 300.
    const int w = (int)viewWidth;
    const int h = (int)viewHeight;
    const size_t n = values.size();

    // numValues from the constructor is not updated here, so getNumValues can differ from the
    // point count after this call.
    xValues.resize(n);
    // Four values give a step of 1/3 and x = 0, 0.333, 0.667, 1 before the width is applied; a
    // single value sits at x = 0.
    const float step = (n <= 1) ? 0.0f : (float)(1.0 / (double)(n - 1));
    float x = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        xValues[i] = x;
        x += step;
    }
    if (applyXScale)
        Scale::applyScaleForEach(xScaleType, &xValues, xMin, xMax);
    SampleBuffers::multValue(&xValues, (float)w);

    yValues = values;
    if (applyYScale)
    {
        // A linear y scale is applied as Scale::NORMALIZED; any other type is used as set.
        const Scale::Type t = (yScaleType == Scale::LINEAR) ? Scale::NORMALIZED : yScaleType;
        Scale::applyScaleForEach(t, &yValues, yMin, yMax);
    }
    SampleBuffers::multValue(&yValues, (float)h);
}
