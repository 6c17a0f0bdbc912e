#pragma once

#include "Scale.h"

#include <memory>
#include <string>
#include <vector>

/** One axis of the spectrum view: ticks (position along the axis, 0 … 1, and label) and the
    colours, line width and label offsets the view draws them with. Draws nothing itself. */
class Axis
{
public:
    struct Data
    {
        float position = 0.0f;
        /** Empty means no label. */
        std::string label;
    };

    Axis();
    virtual ~Axis();

    void initHAxis(Scale::Type scaleType, float minValue, float maxValue, const int axisColour[4],
                   const int labelColour[4], float lineWidth, float labelOffsetY);
    void initVAxis(Scale::Type scaleType, float minValue, float maxValue, const int axisColour[4],
                   const int labelColour[4], float lineWidth, float labelOffsetX,
                   float labelOffsetY);

    /** Existing ticks keep their positions until the next setData. */
    void setMinMaxValues(float minValue, float maxValue);

    /** Replaces the ticks: data[i][0] is the value as decimal text, data[i][1] the label.
        The texts are copied. */
    void setData(const char* const data[][2], int numData);

    const std::vector<Data>& getData() const { return ticks; }
    float getMaxValue() const { return maxValue; }
    const int* getAxisColor() const { return axisColor; }
    const int* getLabelColor() const { return labelColor; }
    float getLabelOffsetX() const { return labelOffsetX; }
    float getLabelOffsetY() const { return labelOffsetY; }
    float getLineWidth() const { return lineWidth; }

private:
    std::vector<Data> ticks;
    Scale::Type scaleType = Scale::LINEAR;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    int axisColor[4] = {0, 0, 0, 0};
    int labelColor[4] = {0, 0, 0, 0};
    float labelOffsetX = 0.0f;
    float labelOffsetY = 0.0f;
    float lineWidth = 1.0f;
    std::unique_ptr<Scale> scale;
};
