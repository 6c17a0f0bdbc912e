/*
 * Keeps the view size and the curve list in step: each curve added, and each curve present when
 * the size changes, is given the current width and height.
 */
#include "SpectrumView.h"

#include "Curve.h"

#include <algorithm>

void SpectrumView::getViewSize(int* width, int* height) const
{
    *width = viewWidth;
    *height = viewHeight;
}

void SpectrumView::setViewSize(int width, int height)
{
    viewWidth = width;
    viewHeight = height;
    for (auto* curve : curves)
        curve->setViewSize((float)width, (float)height);
}

void SpectrumView::addCurve(Curve* curve)
{
    curve->setViewSize((float)viewWidth, (float)viewHeight);
    curves.push_back(curve);
}

void SpectrumView::removeCurve(Curve* curve)
{
    curves.erase(std::remove(curves.begin(), curves.end(), curve), curves.end());
}
