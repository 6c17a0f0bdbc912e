/*
 * Checks how FreqAxis and AmpAxis fill an Axis with ticks, each with a label and a position given
 * as a fraction of the view. The frequency tests call init and then reset. They compare which
 * labels appear, where fixed-index ticks fall on the LOG scale, and the alpha of the axis colour,
 * which follows the lines flag. The amplitude tests check the tick list for a density and a dB
 * range: ticks inside the range are labelled, ticks outside get a blank label and a position
 * outside 0 to 1.
 */
#include "Axis.h"
#include "AmpAxis.h"
#include "FreqAxis.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// Blank labels are skipped, and the set drops order and duplicates, so a case compares only which
// labels appear, not how many ticks carry them.
std::set<std::string> labelsOf(const Axis& axis)
{
    std::set<std::string> labels;
    for (const auto& tick : axis.getData())
        if (!tick.label.empty())
            labels.insert(tick.label);
    return labels;
}

// at() throws on a bad index, so a shorter tick table fails the test rather than reading past its
// end.
float positionOf(const Axis& axis, size_t index)
{
    return axis.getData().at(index).position;
}

// Indices into the frequency table: 10 … 90 Hz are 0 … 8, 100 Hz is 9, and so on.
constexpr size_t tick100Hz = 9;
constexpr size_t tick1kHz = 18;
constexpr size_t tick10kHz = 27;
} // namespace

TEST(FreqAxisTest, LabelsUpToTheHighestBin)
{
    const std::set<std::string> upTo20k = {"100Hz", "500Hz", "1kHz", "2kHz",
                                           "5kHz",  "10kHz", "20kHz"};
    std::set<std::string> upTo40k = upTo20k;
    upTo40k.insert("40kHz");

    struct Case
    {
        int numBins;
        float sampleRate;
        std::set<std::string> labels;
    };
    const Case cases[] = {
        {1025, 44100.0f, upTo20k}, // the bin count the processor reports at 44.1 kHz
        {2049, 96000.0f, upTo40k}, // bound about 47977 Hz: 40 kHz yes, 80 kHz no
        {2049, 80000.0f, upTo20k}, // bound about 39980 Hz, just under the 40 kHz tick
        {2048, 80000.0f, upTo40k}, // an even count reaches Nyquist
        {0, 96000.0f, upTo40k},    // no bins: Nyquist bounds the labels
    };
    for (const auto& c : cases)
    {
        Axis axis;
        FreqAxis freqAxis(true, Scale::LOG);
        // Every case calls init with the 44.1 kHz sizes, so each case checks that reset alone
        // rebuilds the labels and the end value.
        freqAxis.init(&axis, 1025, 44100.0f);
        freqAxis.reset(c.numBins, c.sampleRate);
        EXPECT_EQ(axis.getData().size(), 39u);
        EXPECT_EQ(labelsOf(axis), c.labels) << c.numBins << " bins at " << c.sampleRate;
        // The maximum is half the sample rate whatever the bin count, zero bins included.
        EXPECT_EQ(axis.getMaxValue(), c.sampleRate * 0.5f);
    }
}

TEST(FreqAxisTest, TicksSitOnTheLogScale)
{
    Axis axis;
    FreqAxis freqAxis(true, Scale::LOG);
    freqAxis.init(&axis, 1025, 44100.0f);

    EXPECT_EQ(axis.getData()[tick100Hz].label, "100Hz");
    EXPECT_NEAR(positionOf(axis, tick100Hz), 0.187f, 5e-4);
    EXPECT_NEAR(positionOf(axis, tick1kHz), 0.506f, 5e-4);
    EXPECT_NEAR(positionOf(axis, tick10kHz), 0.872f, 5e-4);
    EXPECT_GT(positionOf(axis, 38), 1.0f) << "300 kHz lies beyond the view";
    EXPECT_EQ(axis.getAxisColor()[3], 255);

    // Only a rebuild moves ticks: new end values alone leave them where they were.
    axis.setMinMaxValues(0.0f, 48000.0f);
    EXPECT_NEAR(positionOf(axis, tick1kHz), 0.506f, 5e-4);
    freqAxis.reset(2049, 96000.0f);
    // Raising the top end to 48 kHz pulls the 1 kHz tick left, from 0.506 to about 0.449 of the
    // width.
    EXPECT_NEAR(positionOf(axis, tick1kHz), 0.449f, 1e-3);

    Axis hidden;
    FreqAxis noLines(false, Scale::LOG);
    noLines.init(&hidden, 1025, 44100.0f);
    EXPECT_EQ(hidden.getAxisColor()[3], 0) << "lines drawn fully transparent";
}

TEST(AmpAxisTest, LabelsAndPositionsOverTheDisplayRange)
{
    Axis axis;
    AmpAxis ampAxis(true, AmpAxis::DENSITY_20DB);
    // The range spans 129 dB, so a tick at d dB sits at (d + 119) / 129, and -100 dB gives 19/129.
    // Ticks run from -160 to 40 dB in 20 dB steps, eleven in all. -120 dB lies below -119 and so
    // gets the blank label.
    ampAxis.init(&axis, -119.0f, 10.0f);

    struct Expected
    {
        const char* label;
        float position;
    };
    const Expected expected[] = {
        {" ", -41.0f / 129.0f},     {" ", -21.0f / 129.0f},    {" ", -1.0f / 129.0f},
        {"-100dB", 19.0f / 129.0f}, {"-80dB", 39.0f / 129.0f}, {"-60dB", 59.0f / 129.0f},
        {"-40dB", 79.0f / 129.0f},  {"-20dB", 99.0f / 129.0f}, {"0dB", 119.0f / 129.0f},
        {" ", 139.0f / 129.0f},     {" ", 159.0f / 129.0f}};
    ASSERT_EQ(axis.getData().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(axis.getData()[i].label, expected[i].label) << i;
        EXPECT_NEAR(axis.getData()[i].position, expected[i].position, 1e-6) << i;
    }
    EXPECT_FLOAT_EQ(axis.getLabelOffsetX(), 1.0f / 116.0f);
}

// At the 10 dB step the same -160 to 40 dB span gives 21 ticks. -120 dB at index 4 and 0 dB at
// index 16 land exactly on 0 and 1, and these end ticks keep their labels.
TEST(AmpAxisTest, TicksAtTheEndsOfTheRangeKeepTheirLabels)
{
    Axis axis;
    AmpAxis ampAxis(true, AmpAxis::DENSITY_10DB);
    ampAxis.init(&axis, -120.0f, 0.0f);
    ASSERT_EQ(axis.getData().size(), 21u);
    EXPECT_EQ(axis.getData()[4].label, "-120dB");
    EXPECT_FLOAT_EQ(axis.getData()[4].position, 0.0f);
    EXPECT_EQ(axis.getData()[16].label, "0dB");
    EXPECT_FLOAT_EQ(axis.getData()[16].position, 1.0f);
    EXPECT_EQ(axis.getData()[3].label, " ");
    EXPECT_EQ(axis.getData()[17].label, " ");
    EXPECT_EQ(axis.getData()[15].label, "-10dB");
}
