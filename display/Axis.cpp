/*
 * Holds one axis's ticks and drawing style for the spectrum view. initVAxis stores range, scale
 * type, colours, line width and offsets; initHAxis is the same with a zero X offset. setData then
 * turns each tick's decimal text into a 0…1 position using the stored range and scale, so it must
 * run after init.
 */
#include "Axis.h"

#include <algorithm>
#include <cstdlib>

Axis::Axis() : scale(std::make_unique<Scale>()) {}

Axis::~Axis() = default;

void Axis::initHAxis(Scale::Type type, float minV, float maxV, const int axisColour[4],
                     const int labelColour[4], float width, float offsetY)
{
    initVAxis(type, minV, maxV, axisColour, labelColour, width, 0.0f, offsetY);
}

void Axis::initVAxis(Scale::Type type, float minV, float maxV, const int axisColour[4],
                     const int labelColour[4], float width, float offsetX, float offsetY)
{
    scaleType = type;
    minValue = minV;
    maxValue = maxV;
    std::copy(axisColour, axisColour + 4, axisColor);
    std::copy(labelColour, labelColour + 4, labelColor);
    lineWidth = width;
    labelOffsetX = offsetX;
    labelOffsetY = offsetY;
}

void Axis::setMinMaxValues(float minV, float maxV)
{
    minValue = minV;
    maxValue = maxV;
}

void Axis::setData(const char* const data[][2], int numData)
{
    // A negative count gives no ticks.
    ticks.resize((size_t)std::max(numData, 0));

    // Normalize linearly over the range first, then warp with the axis scale.
    const float r = 1.0f / (maxValue - minValue);
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        const float v = (float)std::strtod(data[i][0], nullptr);
        ticks[i].position = Scale::applyScale(scaleType, (v - minValue) * r, minValue, maxValue);
        ticks[i].label = (data[i][1] != nullptr) ? data[i][1] : "";
    }
}
