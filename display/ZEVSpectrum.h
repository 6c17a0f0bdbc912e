#pragma once

#include "Part.h"

#include <array>
#include <memory>
#include <vector>

class AmpAxis;
class Axis;
class Curve;
class FreqAxis;
class SmoothCurveDB;
class SpectrumView;

/** The model behind the spectrum display: frequency (LOG, 0 Hz … Nyquist) and amplitude
    (-119 … +10 dB) axes and the "noise", "sines" and "out" curves, drawn in that order, each
    fed by a smoother.
    Message thread only. Owns its axes, curves and smoothers and takes them off the view when
    destroyed, so the view must outlive the model. */
class ZEVSpectrum
{
public:
    static constexpr float kMinDb = -119.0f;
    static constexpr float kMaxDb = 10.0f;
    static constexpr int kNumPoints = 256;

    /** The view is not owned and must outlive the model. numBins, the analysers' bin count, is
        handed to the frequency axis, where it bounds the labels (see FreqAxis). */
    ZEVSpectrum(SpectrumView* view, int numBins, float sampleRate);
    ~ZEVSpectrum();

    /** On a sample-rate change: rescales the axis and curves, restarts the smoothing.
        numBins as in the constructor. */
    void reset(int numBins, float sampleRate);

    /** Magnitude spectra (fftSize / 2 + 1 linear bins each) of kDisplayedParts and of the
        output; the other parts' entries are not read. */
    void updateCurves(const PerPart<std::vector<float>>& parts, const std::vector<float>& out);

    /** The per-update smoothing coefficient: about 0.903 at 44.1 kHz, 0.954 at 96 kHz. */
    static float computeSmoothCoeff(float sampleRate);

    /** Null for a part not in kDisplayedParts. */
    Curve* getCurve(Part part) const { return parts[part].curve.get(); }
    Curve* getOutCurve() const { return out.curve.get(); }

protected:
    void createAxes(SpectrumView* view, int numBins, float sampleRate);
    void createCurves(float sampleRate);

private:
    SpectrumView* view;

    std::unique_ptr<AmpAxis> ampAxis;
    std::unique_ptr<Axis> hAxis;
    std::unique_ptr<FreqAxis> freqAxis;
    std::unique_ptr<Axis> vAxis;

    /** A curve with the smoother that feeds it. */
    struct Trace
    {
        std::unique_ptr<Curve> curve;
        std::unique_ptr<SmoothCurveDB> smoother;
    };

    /** The traces in drawing order: noise, sines, out. */
    std::array<Trace*, 3> tracesDrawn();

    PerPart<Trace> parts;
    Trace out;
};
