#include "ZEVSpectrum.h"

#include "AmpAxis.h"
#include "Axis.h"
#include "Curve.h"
#include "FreqAxis.h"
#include "SmoothCurveDB.h"
#include "SpectrumView.h"

#include <cmath>

ZEVSpectrum::ZEVSpectrum(SpectrumView* spectrumView, int bufferSize, float sampleRate)
    : view(spectrumView)
{
    createAxes(view, bufferSize, sampleRate);
    createCurves(sampleRate);
}

ZEVSpectrum::~ZEVSpectrum()
{
    // Leave the view with nothing dangling, should it draw again.
    view->setHAxis(nullptr);
    view->setVAxis(nullptr);
    for (Curve* curve : {noiseCurve.get(), sinesCurve.get(), outCurve.get()})
        view->removeCurve(curve);

    // Axes first, then each curve with its smoother.
    freqAxis.reset();
    ampAxis.reset();
    hAxis.reset();
    vAxis.reset();
    noiseCurve.reset();
    noiseSmooth.reset();
    sinesCurve.reset();
    sinesSmooth.reset();
    outCurve.reset();
    outSmooth.reset();
}

float ZEVSpectrum::computeSmoothCoeff(float sampleRate)
{
    const float samples = sampleRate * 0.0014f;
    return (float)std::exp(-2.0 * M_PI / (double)samples);
}

void ZEVSpectrum::createAxes(SpectrumView* spectrumView, int bufferSize, float sampleRate)
{
    hAxis = std::make_unique<Axis>();
    freqAxis = std::make_unique<FreqAxis>(true, Scale::LOG);
    vAxis = std::make_unique<Axis>();
    ampAxis = std::make_unique<AmpAxis>(true, AmpAxis::DENSITY_20DB);

    spectrumView->setHAxis(hAxis.get());
    spectrumView->setVAxis(vAxis.get());

    freqAxis->init(hAxis.get(), bufferSize, sampleRate);
    freqAxis->reset(bufferSize, sampleRate);
    ampAxis->init(vAxis.get(), MIN_DB, MAX_DB);
}

void ZEVSpectrum::createCurves(float sampleRate)
{
    const int descriptionColour[4] = {170, 170, 170, 255};
    // Taken from the sample rate so that a model built at another rate smooths alike.
    const float smoothCoeff = computeSmoothCoeff(sampleRate);

    auto makeCurve = [&](const char* name)
    {
        auto curve = std::make_unique<Curve>(NUM_POINTS);
        curve->setDescription(name, descriptionColour);
        curve->setXScale(Scale::LOG, 0.0f, sampleRate * 0.5f);
        curve->setYScale(Scale::DB, MIN_DB, MAX_DB);
        return curve;
    };
    auto makeSmoother = [&](Curve* curve)
    {
        return std::make_unique<SmoothCurveDB>(curve, smoothCoeff, NUM_POINTS, MIN_DB, MIN_DB,
                                               MAX_DB, sampleRate);
    };

    noiseCurve = makeCurve("noise");
    noiseCurve->setColor(128, 128, 128);
    noiseCurve->setFill(true);
    noiseCurve->setFillColor(128, 128, 128, 127);
    noiseCurve->setLineWidth(2.0f);
    noiseSmooth = makeSmoother(noiseCurve.get());

    sinesCurve = makeCurve("sines");
    sinesCurve->setColor(255, 0, 255);
    sinesCurve->setFill(true);
    sinesCurve->setFillColor(255, 0, 255, 127);
    sinesSmooth = makeSmoother(sinesCurve.get());

    outCurve = makeCurve("out");
    outCurve->setColor(200, 200, 255);
    outSmooth = makeSmoother(outCurve.get());

    int width = 0;
    int height = 0;
    view->getViewSize(&width, &height);
    for (Curve* curve : {noiseCurve.get(), sinesCurve.get(), outCurve.get()})
    {
        curve->setViewSize((float)width, (float)height);
        view->addCurve(curve);
    }
}

void ZEVSpectrum::reset(int bufferSize, float sampleRate)
{
    freqAxis->reset(bufferSize, sampleRate);

    for (Curve* curve : {noiseCurve.get(), sinesCurve.get(), outCurve.get()})
        curve->setXScale(Scale::LOG, 0.0f, sampleRate * 0.5f);

    const float k = computeSmoothCoeff(sampleRate);
    for (SmoothCurveDB* smoother : {noiseSmooth.get(), sinesSmooth.get(), outSmooth.get()})
        smoother->reset(sampleRate, k);
}

void ZEVSpectrum::updateCurves(const std::vector<float>& noise, const std::vector<float>& sines,
                               const std::vector<float>& out)
{
    noiseSmooth->setValues(noise);
    sinesSmooth->setValues(sines);
    outSmooth->setValues(out);
}
