/*
 * Checks the Scale mappings between values and 0…1 display positions. The cases cover the log
 * frequency axis, the dB amplitude axis over −119…+10 dB, and round trips through the inverses.
 * They also compare the vector forms with single values and test the conversions between
 * Scale::Type and Scale::FilterBankType. normalizedYTodB, which maps amplitudes onto the same dB
 * heights, is checked last. dBToAmp lets cases be written in dB and fed in as amplitudes.
 */
#include "Decibels.h"
#include "NormalizedDB.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Half of 44.1 kHz: the log-axis cases run from 0 Hz up to it, and frequencies are passed divided
// by it.
constexpr float nyquist = 22050.0f;

float dBToAmp(float dB)
{
    return std::pow(10.0f, dB / 20.0f);
}
} // namespace

TEST(ScaleTest, LogAxisPlacesDecadesWhereTheDisplayShowsThem)
{
    struct Case
    {
        float hz;
        float position;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{100.0f, 0.187f}, Case{1000.0f, 0.506f},
                         Case{10000.0f, 0.872f}, Case{nyquist, 1.0f}})
    {
        // The frequency enters as a fraction of nyquist: 1000 Hz goes in as about 0.0454 and must
        // come out near 0.506.
        EXPECT_NEAR(Scale::applyScale(Scale::LOG, c.hz / nyquist, 0.0f, nyquist), c.position, 5e-4)
            << c.hz << " Hz";
    }
}

TEST(ScaleTest, DBPositionsOverTheDisplayRange)
{
    struct Case
    {
        float amp;
        float position;
    };
    // The axis spans 129 dB, so a level L lands at (L + 119) / 129. For example, −100 dB gives
    // 19/129 and 0 dB gives 119/129 ≈ 0.922.
    const Case cases[] = {
        {0.0f, 0.0f},                       // silence sits at the bottom
        {dBToAmp(-119.0f), 0.0f},           // the bottom of the range
        {dBToAmp(-150.0f), 0.0f},           // below the range: clamped
        {dBToAmp(-100.0f), 19.0f / 129.0f}, //
        {1.0f, 119.0f / 129.0f},            // 0 dB
        {-1.0f, 119.0f / 129.0f},           // the sign does not matter
        {dBToAmp(10.0f), 1.0f},             // the top
        {dBToAmp(20.0f), 139.0f / 129.0f},  // above the top: not clamped
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Scale::applyScale(Scale::DB, c.amp, -119.0f, 10.0f), c.position, 1e-5) << c.amp;

    // 0.922, the position of 0 dB, maps back to amplitude 1.
    EXPECT_NEAR(Scale::applyScaleInv(Scale::DB, 119.0f / 129.0f, -119.0f, 10.0f), 1.0f, 1e-5);
}

TEST(ScaleTest, InverseUndoesForwardAndKeepsTheEnds)
{
    struct Range
    {
        float min;
        float max;
    };
    const Scale::Type types[] = {Scale::NORMALIZED, Scale::LOG};
    for (const auto type : types)
    {
        for (const Range r : {Range{0.0f, nyquist}, Range{20.0f, 20000.0f}, Range{0.0f, 48000.0f}})
        {
            SCOPED_TRACE(testing::Message()
                         << "type " << type << " range " << r.min << " … " << r.max);
            // Only LOG must send 0 and 1 to exactly 0 and 1; NORMALIZED is checked by round trip
            // alone.
            if (type != Scale::NORMALIZED)
            {
                EXPECT_NEAR(Scale::applyScale(type, 0.0f, r.min, r.max), 0.0f, 1e-6);
                EXPECT_NEAR(Scale::applyScale(type, 1.0f, r.min, r.max), 1.0f, 1e-5);
            }
            // Seventeen points from 0 to 1 in steps of 1/16; 0.0625 is exact in binary, so x
            // reaches 1.0 exactly and the last step is included.
            for (float x = 0.0f; x <= 1.0f; x += 0.0625f)
            {
                const float y = Scale::applyScale(type, x, r.min, r.max);
                EXPECT_NEAR(Scale::applyScaleInv(type, y, r.min, r.max), x, 2e-5) << x;
            }
        }
    }

    // All of these amplitudes lie inside −119…+10 dB (1e-5 is −100 dB, 3 is about +9.5 dB), so no
    // clamping spoils the trip. The ratio is compared because they span five decades.
    for (const float amp : {1e-5f, 0.01f, 0.5f, 1.0f, 3.0f})
    {
        const float y = Scale::applyScale(Scale::DB, amp, -119.0f, 10.0f);
        EXPECT_NEAR(Scale::applyScaleInv(Scale::DB, y, -119.0f, 10.0f) / amp, 1.0f, 1e-5);
    }
}

TEST(ScaleTest, VectorFormsMatchTheSingleValues)
{
    std::vector<float> input;
    for (int i = 0; i <= 32; ++i)
        input.push_back((float)i / 32.0f);
    // 3.0 lies past the end of 0…1, so the vector forms must agree with single values outside the
    // range too.
    input.push_back(3.0f);

    for (const auto type : {Scale::LINEAR, Scale::NORMALIZED, Scale::DB, Scale::LOG})
    {
        const bool dB = type == Scale::DB;
        // DB takes the dB display range; every other type takes the frequency range 20 to 20000.
        const float min = dB ? -119.0f : 20.0f;
        const float max = dB ? 10.0f : 20000.0f;
        std::vector<float> forward = input;
        Scale::applyScaleForEach(type, &forward, min, max);
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float f = Scale::applyScale(type, input[i], min, max);
            // The tolerance grows with the value's size and is never below 1e-5.
            EXPECT_NEAR(forward[i], f, 1e-5f * std::max(1.0f, std::fabs(f))) << type << " " << i;
        }
    }
}

TEST(ScaleTest, VectorFormsGiveZerosForAnEmptyRange)
{
    for (const auto type : {Scale::NORMALIZED, Scale::DB, Scale::LOG})
    {
        std::vector<float> values = {0.0f, 0.5f, 1.0f};
        // With min equal to max the range is empty, and every value is expected to come out 0.
        Scale::applyScaleForEach(type, &values, 1000.0f, 1000.0f);
        for (float v : values)
            EXPECT_EQ(v, 0.0f) << type;
    }
}

TEST(ScaleTest, FilterBankTypesMapBothWays)
{
    EXPECT_EQ(Scale::typeToFilterBankType(Scale::DB), Scale::FILTER_BANK_NONE);
    EXPECT_EQ(Scale::typeToFilterBankType(Scale::LOG), Scale::FILTER_BANK_LOG);
    // Every filter-bank type from FILTER_BANK_LINEAR up to the count must survive the trip to
    // Scale::Type and back. DB has no filter bank, so the trip is only checked in this direction.
    for (int t = Scale::FILTER_BANK_LINEAR; t < Scale::NUM_FILTER_BANKS; ++t)
    {
        const auto type = (Scale::FilterBankType)t;
        EXPECT_EQ(Scale::typeToFilterBankType(Scale::filterBankTypeToType(type)), type);
    }
    // NUM_FILTER_BANKS, one past the last type, maps to -1.
    EXPECT_EQ(Scale::filterBankTypeToType(Scale::NUM_FILTER_BANKS), (Scale::Type)-1);
}

TEST(ScaleTest, LinearFilterBankOfTheSameSizeCopies)
{
    Scale scale;
    const std::vector<float> magns = {0.5f, 1.0f, 0.0f, 2.0f, 0.25f};
    std::vector<float> result;
    // A linear bank with as many outputs as inputs, five here, passes the magnitudes through
    // unchanged.
    scale.applyScaleFilterBank(Scale::FILTER_BANK_LINEAR, &result, magns, 44100.0f, 5);
    EXPECT_EQ(result, magns);

    // A type outside the table yields silence of the asked size rather than nothing.
    scale.applyScaleFilterBank((Scale::FilterBankType)9, &result, magns, 44100.0f, 3);
    EXPECT_EQ(result, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(NormalizedDB, MapsTheDisplayRangeOntoUnitHeights)
{
    std::vector<float> out;
    // Zero and 1e-16 (−320 dB) lie below the range and sit at 0. Amplitude 1 lands at 119/129, and
    // the range's own floor maps to 0.
    normalizedYTodB({0.0f, 1e-16f, 1.0f, DBToAmp(-119.0f)}, -119.0f, 10.0f, &out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(out[2], 119.0f / 129.0f, 1e-6f);
    EXPECT_NEAR(out[3], 0.0f, 1e-5f);
    EXPECT_NEAR(normalizedYTodBInv(119.0f / 129.0f, -119.0f, 10.0f), 1.0f, 1e-5f);
}
