/*
 * Collects the spectrum display's per-frame magnitudes for a whole file and turns them into one
 * still picture. Each update adds squared magnitudes to running energy sums and counts the frame.
 * draw takes the root mean of those sums, settles a ZEVSpectrum on it, and renders the view into
 * an image of the requested size. save encodes that image as PNG.
 */
#include "SpectrumPicture.h"

#include "BinaryData.h"
#include "OutputFile.h"
#include "VectorSpectrumView.h"
#include "ZEVSpectrum.h"
#include "vector/VectorCanvas.h"

#include <cmath>
#include <stdexcept>

// The scale is the smaller of the two ratios, so the view fits both ways; for example, a picture
// twice the view's width and three times its height gets scale 2.
SpectrumPicture::SpectrumPicture(double rate, int w, int h)
    : sampleRate(rate), width(w), height(h),
      scale(std::min((float)w / kViewWidth, (float)h / kViewHeight))
{
}

SpectrumPicture::~SpectrumPicture() = default;

namespace
{
// resize keeps the existing sums and adds zeroed bins, so the first update sets the length and a
// longer later frame extends it.
void accumulate(std::vector<double>& energy, const std::vector<float>& magnitudes)
{
    energy.resize(magnitudes.size());
    for (size_t k = 0; k < energy.size(); ++k)
        energy[k] += (double)magnitudes[k] * magnitudes[k];
}

// Root mean square per bin: magnitudes 3 and 4 over two frames give sqrt(25 / 2) ≈ 3.54.
std::vector<float> rootMean(const std::vector<double>& energy, int frames)
{
    std::vector<float> mean;
    for (const double e : energy)
        mean.push_back((float)std::sqrt(e / frames));
    return mean;
}
} // namespace

void SpectrumPicture::update(const PerPart<std::vector<float>>& parts,
                             const std::vector<float>& out)
{
    for (const Part part : kDisplayedParts)
        accumulate(partEnergy[part], parts[part]);
    accumulate(outEnergy, out);
    ++frames;
}

juce::Image SpectrumPicture::draw()
{
    // The view is laid out at its own proportions and the whole drawing scaled up, so that
    // labels grow with the picture and keep their places.
    const float viewWidth = std::round((float)width / scale);
    // With scale 2 and three times the view's height, the view is laid out 1.5 view heights tall,
    // so the extra room goes to the layout rather than to larger text.
    const float viewHeight = std::round((float)height / scale);
    VectorSpectrumView view;
    view.setViewSize((int)viewWidth, (int)viewHeight);
    view.setLegendAtRight(true);
    std::unique_ptr<ZEVSpectrum> model;

    // With no updates the model is never made, and the view draws without curves.
    if (frames > 0)
    {
        PerPart<std::vector<float>> meanParts;
        for (const Part part : kDisplayedParts)
            meanParts[part] = rootMean(partEnergy[part], frames);
        const auto meanOut = rootMean(outEnergy, frames);
        model = std::make_unique<ZEVSpectrum>(&view, (int)meanOut.size(), (float)sampleRate);
        // The display smooths over time; feeding the mean until the smoothing has settled
        // shows the mean itself.
        const double k = ZEVSpectrum::computeSmoothCoeff((float)sampleRate);
        // Enough passes for k raised to that power to fall below 1e-7; for example, k = 0.9 gives
        // ceil(152.98) + 1 = 154.
        const int settle = (int)std::ceil(std::log(1e-7) / std::log(k)) + 1;
        for (int i = 0; i < settle; ++i)
            model->updateCurves(meanParts, meanOut);
    }

    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    g.addTransform(juce::AffineTransform::scale(scale));
    VectorCanvas drawing(g);
    drawing.addFont("Roboto-Bold", BinaryData::RobotoBold_ttf,
                    (size_t)BinaryData::RobotoBold_ttfSize);
    drawing.beginFrame(viewWidth, viewHeight);
    view.draw(drawing);
    drawing.endFrame();
    model.reset(); // takes its curves off the view
    return image;
}

// Encodes into memory first, so a failed encode throws before anything is written.
void savePng(const juce::Image& image, const std::string& path)
{
    juce::MemoryOutputStream png;
    if (!juce::PNGImageFormat().writeImageToStream(image, png))
        throw std::runtime_error("cannot encode " + path);
    OutputFile::write(path, png.getData(), png.getDataSize());
}

void SpectrumPicture::save(const std::string& path)
{
    const auto image = draw();
    savePng(image, path);
}
