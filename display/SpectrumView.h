#pragma once

#include <vector>

class Axis;
class Curve;

/** Holds the axes, the curves in drawing order and the view size. Owns none of them. */
class SpectrumView
{
public:
    /** The editor's spectrum display, in pixels; the renderer's pictures draw it at this size
        unless asked for another. */
    static constexpr int kEditorWidth = 464;
    static constexpr int kEditorHeight = 198;

    SpectrumView() = default;
    virtual ~SpectrumView() = default;

    void setHAxis(Axis* axis) { hAxis = axis; }
    void setVAxis(Axis* axis) { vAxis = axis; }
    Axis* getHAxis() const { return hAxis; }

    void getViewSize(int* width, int* height) const;
    /** Also passes the size to every curve; stored points keep their pixels until the next
        Curve::setValues. */
    void setViewSize(int width, int height);

    /** Gives the curve the current view size and appends it (drawn over the earlier ones). */
    void addCurve(Curve* curve);
    /** Takes the curve out of the drawing order; the curve is not deleted. */
    void removeCurve(Curve* curve);
    const std::vector<Curve*>& getCurves() const { return curves; }

protected:
    std::vector<Curve*> curves;
    Axis* hAxis = nullptr;
    Axis* vAxis = nullptr;
    int viewWidth = 0;
    int viewHeight = 0;
};
