/*
 * Builds and owns the model behind the spectrum display: two axes, and three curves that are each
 * paired with a smoother that writes into its curve. The constructor attaches the axes and curves
 * to the given view. updateCurves pushes new spectra through the smoothers, and reset retunes the
 * axis, curve scales and smoothers after a sample-rate change. The destructor detaches everything
 * from the view before freeing it.
 */
#include "ZEVSpectrum.h"

#include "AmpAxis.h"
#include "Axis.h"
#include "Curve.h"
#include "FreqAxis.h"
#include "SmoothCurveDB.h"
#include "SpectrumView.h"

#include <cmath>

ZEVSpectrum::ZEVSpectrum(SpectrumView* spectrumView, int numBins, float sampleRate)
    : view(spectrumView)
{
    createAxes(view, numBins, sampleRate);
    createCurves(sampleRate);
}

ZEVSpectrum::~ZEVSpectrum()
{
    // Leave the view with nothing dangling, should it draw again.
    view->setHAxis(nullptr);
    view->setVAxis(nullptr);
    // The curves are removed before they are freed, so the view never holds a pointer to a deleted
    // curve.
    for (Trace* trace : tracesDrawn())
        view->removeCurve(trace->curve.get());

    // Axes first, then each curve with its smoother.
    freqAxis.reset();
    ampAxis.reset();
    hAxis.reset();
    vAxis.reset();
    for (Trace* trace : tracesDrawn())
    {
        trace->curve.reset();
        trace->smoother.reset();
    }
}

std::array<ZEVSpectrum::Trace*, 3> ZEVSpectrum::tracesDrawn()
{
    // The noise underneath, the sines over it, the output's line on top.
    return {&parts[Part::noise], &parts[Part::sines], &out};
}

// 1.4 ms worth of samples sets the time constant: at 44.1 kHz, samples = 61.74 and exp(-2π /
// 61.74) ≈ 0.903.
float ZEVSpectrum::computeSmoothCoeff(float sampleRate)
{
    const float samples = sampleRate * 0.0014f;
    return (float)std::exp(-2.0 * M_PI / (double)samples);
}

void ZEVSpectrum::createAxes(SpectrumView* spectrumView, int numBins, float sampleRate)
{
    hAxis = std::make_unique<Axis>();
    freqAxis = std::make_unique<FreqAxis>(true, Scale::LOG);
    vAxis = std::make_unique<Axis>();
    ampAxis = std::make_unique<AmpAxis>(true, AmpAxis::DENSITY_20DB);

    // The view gets the axes before they are initialised, so it already holds them when init fills
    // them in.
    spectrumView->setHAxis(hAxis.get());
    spectrumView->setVAxis(vAxis.get());

    freqAxis->init(hAxis.get(), numBins, sampleRate);
    freqAxis->reset(numBins, sampleRate);
    ampAxis->init(vAxis.get(), kMinDb, kMaxDb);
}

void ZEVSpectrum::createCurves(float sampleRate)
{
    const int descriptionColour[4] = {170, 170, 170, 255};
    // Taken from the sample rate so that a model built at another rate smooths alike.
    const float smoothCoeff = computeSmoothCoeff(sampleRate);

    auto makeTrace = [&](Trace* trace, std::string_view name)
    {
        trace->curve = std::make_unique<Curve>(kNumPoints);
        trace->curve->setDescription(std::string(name).c_str(), descriptionColour);
        // The x scale runs up to Nyquist: 22050 at 44.1 kHz.
        trace->curve->setXScale(Scale::LOG, 0.0f, sampleRate * 0.5f);
        trace->curve->setYScale(Scale::DB, kMinDb, kMaxDb);
        trace->smoother = std::make_unique<SmoothCurveDB>(
            trace->curve.get(), smoothCoeff, kNumPoints, kMinDb, kMinDb, kMaxDb, sampleRate);
        return trace->curve.get();
    };

    Curve* noise = makeTrace(&parts[Part::noise], nameOf(Part::noise));
    noise->setColor(128, 128, 128);
    noise->setFill(true);
    noise->setFillColor(128, 128, 128, 127);
    noise->setLineWidth(2.0f);

    Curve* sines = makeTrace(&parts[Part::sines], nameOf(Part::sines));
    sines->setColor(255, 0, 255);
    sines->setFill(true);
    sines->setFillColor(255, 0, 255, 127);

    makeTrace(&out, "out")->setColor(200, 200, 255);

    // Each curve takes the view's size at creation time; reset leaves it unchanged.
    int width = 0;
    int height = 0;
    view->getViewSize(&width, &height);
    for (Trace* trace : tracesDrawn())
    {
        trace->curve->setViewSize((float)width, (float)height);
        // Curves are added in tracesDrawn order, which becomes the order in which they are drawn.
        view->addCurve(trace->curve.get());
    }
}

void ZEVSpectrum::reset(int numBins, float sampleRate)
{
    freqAxis->reset(numBins, sampleRate);

    const float k = computeSmoothCoeff(sampleRate);
    for (Trace* trace : tracesDrawn())
    {
        // The upper x bound follows the new Nyquist frequency.
        trace->curve->setXScale(Scale::LOG, 0.0f, sampleRate * 0.5f);
        trace->smoother->reset(sampleRate, k);
    }
}

void ZEVSpectrum::updateCurves(const PerPart<std::vector<float>>& spectra,
                               const std::vector<float>& outSpectrum)
{
    // Each smoother receives its spectrum and updates the curve it was built with.
    for (Part part : kDisplayedParts)
        parts[part].smoother->setValues(spectra[part]);
    out.smoother->setValues(outSpectrum);
}

