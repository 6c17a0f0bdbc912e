#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>
#include <vector>

class SpectrumViewNVG;
class ZEVSpectrum;

/** The editor's spectrum display, offline: spectra go through the same model at the editor's
    update rate, and the view's last frame is saved as a PNG. */
class SpectrumPicture
{
public:
    SpectrumPicture(double sampleRate, int width, int height);
    ~SpectrumPicture();

    /** One display update: the noise, sines and output magnitudes of the left channel. */
    void update(const std::vector<float>& noise, const std::vector<float>& sines,
                const std::vector<float>& out);

    /** Throws std::runtime_error when the font or the file cannot be used. */
    void save(const std::string& path);

private:
    double sampleRate;
    int width;
    int height;
    std::unique_ptr<SpectrumViewNVG> view;
    std::unique_ptr<ZEVSpectrum> model;
};
