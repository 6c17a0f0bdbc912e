// The display's two per-frame costs: turning three spectra into curves (message thread) and
// drawing the view (render thread), at the editor's size.
#include "VectorSpectrumView.h"
#include "ZEVSpectrum.h"
#include "vector/VectorCanvas.h"

#include <juce_graphics/juce_graphics.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// Both the view's size and the image drawn into use these dimensions.
constexpr int width = 464;
constexpr int height = 198;
constexpr int numBins = 1025;

// Fills numBins values uniformly in [0, level) from a fixed seed, so every run measures identical
// spectra.
std::vector<float> randomSpectrum(unsigned seed, float level)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(0.0f, level);
    std::vector<float> spectrum(numBins);
    for (auto& v : spectrum)
        v = dist(rng);
    return spectrum;
}

struct Display
{
    // model takes a pointer to view; this works because view is declared first and so is built
    // before model.
    Display() : model(&view, numBins, 44100.0f)
    {
        view.setViewSize(width, height);
        model.reset(numBins, 44100.0f);
    }

    VectorSpectrumView view;
    ZEVSpectrum model;
    // Only noise and sines are filled here, at levels around 0.001 and up to 0.1, while out
    // reaches 0.3.
    const PerPart<std::vector<float>> parts = [] {
        PerPart<std::vector<float>> spectra;
        spectra[Part::noise] = randomSpectrum(1, 0.001f);
        spectra[Part::sines] = randomSpectrum(2, 0.1f);
        return spectra;
    }();
    const std::vector<float> out = randomSpectrum(3, 0.3f);
};
} // namespace

static void BM_UpdateCurves(benchmark::State& state)
{
    Display display;
    // This first call is made outside the timed loop, so the loop measures only repeated updates.
    display.model.updateCurves(display.parts, display.out); // builds the weights
    for (auto _ : state)
        display.model.updateCurves(display.parts, display.out);
}
BENCHMARK(BM_UpdateCurves);

static void BM_Draw(benchmark::State& state)
{
    Display display;
    // Fifty updates before timing, so the view draws a model that has run for many frames rather
    // than its first.
    for (int i = 0; i < 50; ++i)
        display.model.updateCurves(display.parts, display.out);

    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    VectorCanvas canvas(image);
    juce::MemoryBlock font;
    // Without the font file the benchmark still runs, just without text, and the label marks the
    // result so it is not compared with runs that drew text.
    if (juce::File(XQZEV_ROBOTO_BOLD).loadFileAsData(font))
        canvas.addFont("Roboto-Bold", font.getData(), font.getSize());
    else
        state.SetLabel("without text: font missing");

    for (auto _ : state)
    {
        // Each iteration is one whole frame, so the time includes whatever beginFrame and endFrame
        // cost.
        canvas.beginFrame((float)width, (float)height);
        display.view.draw(canvas);
        canvas.endFrame();
    }
}
BENCHMARK(BM_Draw)->Unit(benchmark::kMicrosecond);
