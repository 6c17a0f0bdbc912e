#pragma once

#include "Scale.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

/** One plotted line of the spectrum view: its style, legend text and points in view pixels
    (origin bottom-left, y upwards). Changed on the message thread, read by the drawing. */
class Curve
{
public:
    /** Points at or above this value (compared in double) are undefined and not drawn; so are
        NaN and infinite ones, which no renderer can place. */
    static constexpr float kUndefinedValue = 1e16f;
    static bool isDefined(float v) { return (double)v < 1e16 && std::isfinite(v); }

    static constexpr int kMaxDescriptionLength = 255;

    explicit Curve(int numValues);
    ~Curve();

    /** Gives the curve a legend entry; longer texts are cut at 255 characters, a null text
        removes the entry. */
    void setDescription(const char* text, const int colour[4]);

    void setXScale(Scale::Type type, float minValue, float maxValue);
    void setYScale(Scale::Type type, float minValue, float maxValue);
    void getXScale(Scale::Type* type, float* minValue, float* maxValue) const;
    void getYScale(Scale::Type* type, float* minValue, float* maxValue) const;

    /** Components 0 … 255; the alpha becomes 1. */
    void setColor(int r, int g, int b);
    void setAlpha(float alpha);
    void setFill(bool fill);
    void setFillColor(int r, int g, int b, int a);
    void setLineWidth(float width);
    void setViewSize(float width, float height);

    /** Every point becomes undefined. */
    void clearValues();
    /** values.size() points evenly spaced over the view width; the scales are applied when asked,
        then both coordinates are scaled to the view size. */
    void setValues(const std::vector<float>& values, bool applyXScale, bool applyYScale);

    bool hasDescription() const { return descriptionSet; }
    const std::string& getDescription() const { return description; }
    const int* getDescriptionColor() const { return descriptionColor; }
    const float* getColor() const { return color; }
    bool getFill() const { return fill; }
    const float* getFillColor() const { return fillColor; }
    float getLineWidth() const { return lineWidth; }
    int getNumValues() const { return numValues; }
    const std::vector<float>& getXValues() const { return xValues; }
    const std::vector<float>& getYValues() const { return yValues; }
    float getViewWidth() const { return viewWidth; }
    float getViewHeight() const { return viewHeight; }
    /** The curve's own Scale, also used by its smoother for the filter bank. */
    Scale* getScale() { return scale.get(); }

private:
    std::string description;
    bool descriptionSet = false;
    int descriptionColor[4] = {0, 0, 0, 0};

    Scale::Type xScaleType = Scale::LINEAR;
    float xMin = 0.0f;
    float xMax = 1.0f;
    Scale::Type yScaleType = Scale::LINEAR;
    float yMin = 0.0f;
    float yMax = 1.0f;

    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool fill = false;
    float fillColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float lineWidth = 1.5f;

    int numValues;
    std::vector<float> xValues;
    std::vector<float> yValues;

    float viewWidth = 256.0f;
    float viewHeight = 256.0f;

    std::unique_ptr<Scale> scale;
};
