/*
 * Builds the tick list of a horizontal frequency axis from a fixed table, labelling only
 * frequencies at or below the highest bin's frequency. init configures the Axis once and reset
 * changes its range; both end in update, which has to run after any change of bin count or rate.
 */
#include "FreqAxis.h"

#include "Axis.h"

#include <cstdio>

namespace
{
struct FreqTick
{
    float freq;
    const char* label;
};

// Every entry becomes a tick; only entries with a non-empty label get text, and update blanks
// those beyond the bound.
constexpr FreqTick freqTicks[] = {
    {10.0f, ""},           {20.0f, ""},           {30.0f, ""},         {40.0f, ""},
    {50.0f, ""},           {60.0f, ""},           {70.0f, ""},         {80.0f, ""},
    {90.0f, ""},           {100.0f, "100Hz"},     {200.0f, ""},        {300.0f, ""},
    {400.0f, ""},          {500.0f, "500Hz"},     {600.0f, ""},        {700.0f, ""},
    {800.0f, ""},          {900.0f, ""},          {1000.0f, "1kHz"},   {2000.0f, "2kHz"},
    {3000.0f, ""},         {4000.0f, ""},         {5000.0f, "5kHz"},   {6000.0f, ""},
    {7000.0f, ""},         {8000.0f, ""},         {9000.0f, ""},       {10000.0f, "10kHz"},
    {20000.0f, "20kHz"},   {30000.0f, ""},        {40000.0f, "40kHz"}, {50000.0f, ""},
    {60000.0f, ""},        {70000.0f, ""},        {80000.0f, "80kHz"}, {90000.0f, ""},
    {100000.0f, "100kHz"}, {200000.0f, "200kHz"}, {300000.0f, ""}};

constexpr int numFreqTicks = (int)(sizeof(freqTicks) / sizeof(freqTicks[0]));
} // namespace

FreqAxis::FreqAxis(bool lines, Scale::Type type) : displayLines(lines), scaleType(type) {}

void FreqAxis::init(Axis* target, int bins, float rate)
{
    axis = target;
    numBins = bins;
    sampleRate = rate;

    // The tick lines' alpha follows displayLines, so 0 hides the lines while labels stay opaque.
    const int axisColour[4] = {48, 48, 48, displayLines ? 255 : 0};
    const int labelColour[4] = {255, 255, 255, 255};
    axis->initHAxis(scaleType, 0.0f, sampleRate * 0.5f, axisColour, labelColour, 1.25f, 0.0f);
    update();
}

void FreqAxis::reset(int bins, float rate)
{
    numBins = bins;
    sampleRate = rate;
    if (axis != nullptr)
        axis->setMinMaxValues(0.0f, 0.5f * sampleRate);
    update();
}

void FreqAxis::update()
{
    if (axis == nullptr)
        return;

    // Without bins, only Nyquist bounds the labels.
    const float bound = (numBins > 0) ? (sampleRate / (float)numBins) * (float)(numBins / 2)
                                      : sampleRate * 0.5f;

    // Example: 1025 bins at 44100 Hz gives 44100 / 1025 · 512 ≈ 22028 Hz, so 20kHz is labelled and
    // 40kHz is not. The strings in values live only until update returns.
    char values[numFreqTicks][32];
    const char* data[numFreqTicks][2];
    for (int i = 0; i < numFreqTicks; ++i)
    {
        const float f = freqTicks[i].freq;
        std::snprintf(values[i], sizeof(values[i]), "%g", (double)f);
        data[i][0] = values[i];
        // A tick above the bound keeps its position but loses its text.
        data[i][1] = (f < 0.0f || f > bound) ? "" : freqTicks[i].label;
    }
    axis->setData(data, numFreqTicks);
}
