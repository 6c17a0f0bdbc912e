/*
 * Checks ZEVSpectrum, the model behind the spectrum display, and the smoothing pieces it builds
 * on. The fixture puts a ZEVSpectrum on a 464×198 VectorSpectrumView for 1025 bins at 44.1 kHz.
 * feed hands one spectrum to every displayed part through updateCurves, and noiseLevels reads the
 * noise curve back as fractions of the height. The fixture tests cover curve order and scales, the
 * rate-dependent smoothing coefficient, geometric settling, silence, recovery from NaN and
 * infinity, and mean-not-max averaging. DecibelSmoother and SmoothCurveDB are then tested on their
 * own.
 */
#include "Curve.h"
#include "DecibelSmoother.h"
#include "SmoothCurveDB.h"
#include "VectorSpectrumView.h"
#include "ZEVSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int numBins = 1025;
// 119/129 ≈ 0.922: 0 dB is 119 dB above the floor of a 129 dB axis.
constexpr float top0dB = 119.0f / 129.0f; // 0 dB on the -119 … +10 dB axis

class SpectrumModelTest : public testing::Test
{
protected:
    SpectrumModelTest()
    {
        // The curves report this size, and noiseLevels divides by its height of 198.
        view.setViewSize(464, 198);
        model = std::make_unique<ZEVSpectrum>(&view, 1025, 44100.0f);
        model->reset(numBins, 44100.0f);
    }

    void feed(const std::vector<float>& spectrum, int times = 1)
    {
        PerPart<std::vector<float>> parts;
        // Every displayed part gets the same spectrum, which is also passed as the second
        // argument, so all curves see one input.
        for (Part part : kDisplayedParts)
            parts[part] = spectrum;
        for (int i = 0; i < times; ++i)
            model->updateCurves(parts, spectrum);
    }

    /** The noise curve's points in normalized dB (0 at the bottom, 1 at +10 dB). */
    std::vector<float> noiseLevels() const
    {
        // The y values are pixels of the 198-pixel view height, so dividing gives 0 at the bottom
        // and 1 at +10 dB.
        std::vector<float> levels = model->getCurve(Part::noise)->getYValues();
        for (auto& v : levels)
            v /= 198.0f;
        return levels;
    }

    VectorSpectrumView view;
    std::unique_ptr<ZEVSpectrum> model;
};
} // namespace

// Colours and line widths are left to the drawing tests, which see them where they are drawn.
TEST_F(SpectrumModelTest, CurvesInDrawingOrderWithTheirScales)
{
    const char* const names[] = {"noise", "sines", "out"};

    const auto& curves = view.getCurves();
    ASSERT_EQ(curves.size(), 3u);
    // Noise, then sines, then the output curve; transients gets no curve at all.
    EXPECT_EQ(curves[0], model->getCurve(Part::noise));
    EXPECT_EQ(curves[1], model->getCurve(Part::sines));
    EXPECT_EQ(curves[2], model->getOutCurve());
    EXPECT_EQ(model->getCurve(Part::transients), nullptr);

    for (size_t i = 0; i < 3; ++i)
    {
        const Curve& curve = *curves[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(curve.getDescription(), names[i]);
        EXPECT_EQ(curve.getNumValues(), ZEVSpectrum::kNumPoints);
        EXPECT_EQ(curve.getViewWidth(), 464.0f);
        EXPECT_EQ(curve.getViewHeight(), 198.0f);

        Scale::Type type;
        float min, max;
        curve.getXScale(&type, &min, &max);
        EXPECT_EQ(type, Scale::LOG);
        EXPECT_EQ(min, 0.0f);
        EXPECT_EQ(max, 22050.0f);
        curve.getYScale(&type, &min, &max);
        EXPECT_EQ(type, Scale::DB);
        EXPECT_EQ(min, -119.0f);
        EXPECT_EQ(max, 10.0f);
    }

    // A reset at 48 kHz moves the end of every x axis to 24000 Hz.
    model->reset(numBins, 48000.0f);
    for (const Curve* curve : curves)
    {
        Scale::Type type;
        float min, max;
        curve->getXScale(&type, &min, &max);
        EXPECT_EQ(max, 24000.0f);
    }

    // Destroying the model must leave the view with no curves and no horizontal axis.
    model.reset();
    EXPECT_TRUE(view.getCurves().empty()) << "the model takes its curves off the view";
    EXPECT_EQ(view.getHAxis(), nullptr);
}

TEST_F(SpectrumModelTest, SmoothingCoefficientFollowsTheSampleRate)
{
    struct Case
    {
        float sampleRate;
        float coeff;
    };
    for (const Case c : {Case{44100.0f, 0.903f}, Case{48000.0f, 0.911f}, Case{96000.0f, 0.954f}})
    {
        // The coefficient grows with the rate, from about 0.903 at 44.1 kHz to 0.954 at 96 kHz.
        EXPECT_NEAR(ZEVSpectrum::computeSmoothCoeff(c.sampleRate), c.coeff, 5e-4);

        // Seen from outside: one update of 0 dB from the bottom closes 1 - k of the distance.
        model->reset(numBins, c.sampleRate);
        feed(std::vector<float>(numBins, 1.0f));
        // One update of 0 dB from silence puts a point at (1 − k)·0.922, so dividing by top0dB and
        // subtracting from 1 gives back k.
        EXPECT_NEAR(1.0f - noiseLevels()[20] / top0dB, c.coeff, 5e-4) << c.sampleRate;
    }
    EXPECT_FLOAT_EQ(ZEVSpectrum::computeSmoothCoeff(44100.0f), 0.9032386541366577f);
}

TEST_F(SpectrumModelTest, ConstantSpectrumApproachesItsLevelGeometrically)
{
    // k ≈ 0.9032 at 44.1 kHz.
    const double k = ZEVSpectrum::computeSmoothCoeff(44100.0f);
    const std::vector<float> zeroDB(numBins, 1.0f);
    for (int n = 1; n <= 40; ++n)
    {
        feed(zeroDB);
        const auto levels = noiseLevels();
        // After n updates the gap to 0 dB has shrunk to k^n. At n = 1 the level is 0.097 × 0.922 ≈
        // 0.089; at n = 10 it is (1 − 0.361) × 0.922 ≈ 0.59.
        const double expected = (1.0 - std::pow(k, n)) * top0dB;
        // Only the first 250 points are held to the formula, which keeps clear of the top point
        // whose filter is cut short.
        for (size_t j = 0; j < 250; ++j)
            ASSERT_NEAR(levels[j], expected, 2e-5) << "point " << j << " update " << n;
    }
    feed(zeroDB, 200);
    const auto settled = noiseLevels();
    // 240 updates leave k^240 ≈ 2.5e-11 of the gap, far below the tolerance, so point 100 sits on
    // 0 dB.
    EXPECT_NEAR(settled[100], top0dB, 1e-5);
    // The top point's filter is cut by the last bin, so it settles lower.
    EXPECT_LT(settled.back(), top0dB - 2e-5f);
    EXPECT_GT(settled.back(), top0dB - 0.05f);
}

TEST_F(SpectrumModelTest, SilenceStaysAtTheBottom)
{
    // Fifty updates of zero amplitude keep every point of every curve at the bottom.
    feed(std::vector<float>(numBins, 0.0f), 50);
    for (const Curve* curve : view.getCurves())
        for (const float y : curve->getYValues())
            ASSERT_EQ(y, 0.0f);
}

TEST_F(SpectrumModelTest, ABadSpectrumDoesNotStick)
{
    std::vector<float> bad(numBins, 1.0f);
    // NaN and infinity enter once, at two bins. After 300 clean updates every noise point must
    // again lie within 0.05 of 0 dB and not above it.
    bad[10] = std::numeric_limits<float>::quiet_NaN();
    bad[500] = std::numeric_limits<float>::infinity();
    feed(bad);
    feed(std::vector<float>(numBins, 1.0f), 300);
    for (const float v : noiseLevels())
        ASSERT_TRUE(std::isfinite(v) && v > top0dB - 0.05f && v <= top0dB + 1e-5f) << v;
}

TEST_F(SpectrumModelTest, APointShowsTheMeanOfItsBinsNotTheirMaximum)
{
    // A full-scale sine centred on one bin, at low and at high frequency.
    auto peakLevel = [this](int bin)
    {
        model->reset(numBins, 44100.0f);
        std::vector<float> spectrum(numBins, 0.0f);
        spectrum[(size_t)bin] = 1.0f;
        // 300 updates leave k^300 of the gap, so the peak read is the settled level.
        feed(spectrum, 300);
        float peak = 0.0f;
        for (const float v : noiseLevels())
            peak = std::max(peak, v);
        // Converts the fraction back to dB, so 0.922 gives 0 dB.
        return peak * 129.0f - 119.0f; // in dB
    };

    const float low = peakLevel(5); // about 108 Hz, where points are about two bins wide
    EXPECT_GT(low, -7.0f);
    EXPECT_LE(low, 0.0f);
    // At bin 900 the single nonzero bin is averaged with many zero bins, so the peak must fall
    // below −20 dB.
    EXPECT_LT(peakLevel(900), -20.0f); // about 19 kHz, where a point averages dozens of bins
}

TEST(DecibelSmootherTest, StepsAndResets)
{
    // 256 values with coefficient 0.5 on a −119…+10 dB range; every value starts at the bottom, 0
    // in normalized dB.
    DecibelSmoother smoother(256, 0.5f, -119.0f, -119.0f, 10.0f);
    std::vector<float> values;
    smoother.getValuesDB(&values);
    EXPECT_EQ(values, std::vector<float>(256, 0.0f));

    smoother.addValues(std::vector<float>(255, 1.0f));
    smoother.getValuesDB(&values);
    EXPECT_EQ(values, std::vector<float>(256, 0.0f)) << "a vector of another size is ignored";

    smoother.addValues(std::vector<float>(256, 1.0f));
    smoother.getValuesDB(&values);
    // One step at 0.5 from the bottom covers half the way to 0 dB: 0.5 × 0.922 in normalized
    // terms, or −59.5 dB as an amplitude.
    EXPECT_NEAR(values[7], 0.5f * top0dB, 1e-6);
    smoother.getValues(&values);
    EXPECT_NEAR(20.0f * std::log10(values[7]), 0.5f * 119.0f - 119.0f, 1e-3);

    // reset(0) returns the values to the bottom but keeps the coefficient 0.5 set earlier.
    smoother.reset(0.0f);
    EXPECT_EQ(smoother.getSmoothCoeff(), 0.5f) << "0 keeps the coefficient";
    smoother.getValuesDB(&values);
    EXPECT_EQ(values, std::vector<float>(256, 0.0f));

    // Coefficient 0 follows the input at once, 1 never leaves the default.
    smoother.reset(1.0f);
    smoother.addValues(std::vector<float>(256, 1.0f));
    smoother.getValuesDB(&values);
    // With coefficient 1, value 0 stays at the bottom even after a 0 dB input.
    EXPECT_EQ(values[0], 0.0f);

    // On −60…0 dB, amplitude 1 is 0 dB and maps to 1, 0.1 is −20 dB and maps to 40/60, 0.001 is
    // −60 dB and maps to 0, and 0 stays at 0.
    DecibelSmoother instant(4, 0.0f, -60.0f, -60.0f, 0.0f);
    instant.addValues({1.0f, 0.1f, 0.001f, 0.0f});
    instant.getValuesDB(&values);
    EXPECT_NEAR(values[0], 1.0f, 1e-6);
    EXPECT_NEAR(values[1], 40.0f / 60.0f, 1e-6);
    EXPECT_NEAR(values[2], 0.0f, 1e-6);
    EXPECT_EQ(values[3], 0.0f);
}

TEST(SmoothCurveDBTest, ConvertsOnlyWhenTheCurveShowsAnotherRange)
{
    struct Case
    {
        Scale::Type yType;
        float yMin, yMax;
        float expected; // level of a settled 0 dB input, as a fraction of the height
    };
    // For a settled 0 dB input, the level is 119/129 on the smoother's own range and the top of a
    // −60…0 dB curve. On a linear 0…2 curve, amplitude 1 sits halfway up.
    const Case cases[] = {
        {Scale::DB, -119.0f, 10.0f, top0dB}, // same range: handed over unconverted
        {Scale::DB, -60.0f, 0.0f, 1.0f},     // the curve's own dB range
        {Scale::LINEAR, 0.0f, 2.0f, 0.5f},   // amplitude 1 over 0 … 2
    };
    for (const auto& c : cases)
    {
        Curve curve(64);
        curve.setViewSize(100.0f, 100.0f);
        curve.setXScale(Scale::LOG, 0.0f, 22050.0f);
        curve.setYScale(c.yType, c.yMin, c.yMax);
        // A single setValues is expected to show the settled level here.
        SmoothCurveDB smoother(&curve, 0.0f, 64, -119.0f, -119.0f, 10.0f, 44100.0f);
        smoother.setValues(std::vector<float>(numBins, 1.0f));
        EXPECT_NEAR(curve.getYValues()[10] / 100.0f, c.expected, 1e-4) << c.yType;
        // The last of 64 points falls at the right edge of the 100-pixel width.
        EXPECT_NEAR(curve.getXValues()[63], 100.0f, 1e-3) << "points spread over the width";

        // clearValues leaves the curve's points undefined and resets the smoother's values to the
        // bottom.
        smoother.clearValues();
        EXPECT_FALSE(Curve::isDefined(curve.getYValues()[10]));
        std::vector<float> values;
        smoother.getSmoother().getValuesDB(&values);
        EXPECT_EQ(values[10], 0.0f);
    }
}
