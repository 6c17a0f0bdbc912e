#pragma once

#include "vector/VectorCanvas.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>

/** A black software image with a VectorCanvas on it and, when the system has it, the display's
    font registered. */
class ImageCanvas
{
public:
    ImageCanvas(int w, int h) : width(w), height(h), image(blackImage(w, h)), drawing(image)
    {
        juce::MemoryBlock font;
        if (juce::File(XQZEV_ROBOTO_BOLD).loadFileAsData(font))
            fontLoaded = drawing.addFont("Roboto-Bold", font.getData(), font.getSize());
    }

    juce::Colour at(int x, int y) const { return image.getPixelAt(x, y); }

    bool isBlack(int x, int y) const
    {
        const auto c = at(x, y);
        return c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0;
    }

    /** Pixels of the rectangle [x0, x1) × [y0, y1) that are not black. */
    int countLit(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += isBlack(x, y) ? 0 : 1;
        return n;
    }

    /** Pixels of the rectangle brighter than the grid (text and light lines). */
    int countBright(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += (at(x, y).getBrightness() > 0.4f) ? 1 : 0;
        return n;
    }

    const int width;
    const int height;
    juce::Image image;
    VectorCanvas drawing;
    bool fontLoaded = false;

private:
    static juce::Image blackImage(int w, int h)
    {
        juce::Image black(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g(black);
            g.fillAll(juce::Colours::black);
        }
        return black;
    }
};

/** The pixel has the colour (r, g, b) within tol per component. */
inline testing::AssertionResult hasColour(const juce::Colour c, int r, int g, int b, int tol = 3)
{
    if (std::abs(c.getRed() - r) <= tol && std::abs(c.getGreen() - g) <= tol &&
        std::abs(c.getBlue() - b) <= tol)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "pixel (" << (int)c.getRed() << ", " << (int)c.getGreen() << ", " << (int)c.getBlue()
           << ") is not (" << r << ", " << g << ", " << b << ")";
}
