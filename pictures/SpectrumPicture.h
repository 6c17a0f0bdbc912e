#pragma once

#include "Part.h"
#include "SpectrumView.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>
#include <vector>

class VectorSpectrumView;
class ZEVSpectrum;

/** Writes an image as a PNG file, completely or not at all; throws std::runtime_error. */
void savePng(const juce::Image& image, const std::string& path);

/** The editor's spectrum display for a whole file: the energy mean of every display frame,
    drawn in the display's own look. Larger pictures draw the view larger, text included. */
class SpectrumPicture
{
public:
    /** The view's own size; pictures may be larger, or a little smaller. */
    static constexpr int kViewWidth = SpectrumView::kEditorWidth;
    static constexpr int kViewHeight = SpectrumView::kEditorHeight;
    static constexpr int kMinWidth = 348;
    static constexpr int kMinHeight = 149;

    SpectrumPicture(double sampleRate, int width, int height);
    ~SpectrumPicture();

    /** One display update: the magnitudes of the parts the display shows and of the output,
        of the left channel. */
    void update(const PerPart<std::vector<float>>& parts, const std::vector<float>& out);

    /** The picture of the mean of all updates so far. */
    juce::Image draw();

    /** Throws std::runtime_error when the file cannot be written. */
    void save(const std::string& path);

private:
    double sampleRate;
    int width;
    int height;
    float scale;
    PerPart<std::vector<double>> partEnergy;
    std::vector<double> outEnergy;
    int frames = 0;
};
