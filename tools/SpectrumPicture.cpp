/*
 * Draws the editor's spectrum display into an offscreen image and saves it as a PNG. The view is
 * sized when the picture is built. The model is created on the first update, sized from the length
 * of the output spectrum, and fed the curves of each update. save draws the view's current state
 * through a NanoVG context over a JUCE image and writes the encoded PNG through OutputFile. Only
 * after writeAll does it call commit.
 */
#include "SpectrumPicture.h"

#include "OutputFile.h"

#include "SpectrumViewNVG.h"
#include "ZEVSpectrum.h"
#include "nvg/NVGcontext.h"

#include <stdexcept>

namespace
{
const char* const kFontPath = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf";
}

SpectrumPicture::SpectrumPicture(double rate, int w, int h)
    : sampleRate(rate), width(w), height(h), view(std::make_unique<SpectrumViewNVG>())
{
    view->setViewSize(width, height);
}

SpectrumPicture::~SpectrumPicture()
{
    // The model takes its curves off the view, so it goes first.
    model.reset();
    view.reset();
}

void SpectrumPicture::update(const std::vector<float>& noise, const std::vector<float>& sines,
                             const std::vector<float>& out)
{
    // The spectrum length is known only from the first update; later updates reuse this model and
    // its size.
    if (model == nullptr)
        model = std::make_unique<ZEVSpectrum>(view.get(), (float)sampleRate, (int)out.size());
    model->updateCurves(noise, sines, out);
}

void SpectrumPicture::save(const std::string& path)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
    }

    juce::MemoryBlock font;
    // The font is read on each save, and a missing file throws before anything is drawn or
    // written.
    if (!juce::File(kFontPath).loadFileAsData(font))
        throw std::runtime_error(std::string("cannot read the display font ") + kFontPath);

    NVGcontext* ctx = nvgCreateImage(image, NVG_ANTIALIAS | NVG_STENCIL_STROKES);
    nvgCreateFontMem(ctx, "Roboto-Bold", (unsigned char*)font.getData(), (int)font.getSize(), 0);
    nvgBeginFrame(ctx, (float)width, (float)height, (float)width / (float)height);
    view->draw(ctx);
    nvgEndFrame(ctx);
    nvgDeleteGL2(ctx);

    juce::MemoryOutputStream png;
    if (!juce::PNGImageFormat().writeImageToStream(image, png))
        throw std::runtime_error("cannot encode " + path);
    // If encoding or writing throws before commit, no picture appears at path.
    OutputFile file(path);
    file.writeAll(png.getData(), png.getDataSize());
    file.commit();
}
