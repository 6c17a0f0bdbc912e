#include "SpectrumPicture.h"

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
    if (model == nullptr)
        model = std::make_unique<ZEVSpectrum>(view.get(), (float)sampleRate, (int)out.size());
    model->updateCurves(noise, sines, out);
}

void SpectrumPicture::save(const juce::File& file)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
    }

    juce::MemoryBlock font;
    if (!juce::File(kFontPath).loadFileAsData(font))
        throw std::runtime_error(std::string("cannot read the display font ") + kFontPath);

    NVGcontext* ctx = nvgCreateImage(image, NVG_ANTIALIAS | NVG_STENCIL_STROKES);
    nvgCreateFontMem(ctx, "Roboto-Bold", (unsigned char*)font.getData(), (int)font.getSize(), 0);
    nvgBeginFrame(ctx, (float)width, (float)height, (float)width / (float)height);
    view->draw(ctx);
    nvgEndFrame(ctx);
    nvgDeleteGL2(ctx);

    if (!file.getParentDirectory().createDirectory())
        throw std::runtime_error("cannot create " +
                                 file.getParentDirectory().getFullPathName().toStdString());
    juce::TemporaryFile temp(file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream(temp.getFile());
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
            throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
    }
    if (!temp.overwriteTargetFileWithTemporary())
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
}
