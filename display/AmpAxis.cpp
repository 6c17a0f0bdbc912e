/*
 * Fills a vertical decibel Axis with ticks: init stores the target axis and the visible range,
 * sets the axis up linear over that range, then update writes one tick per step from -160 dB to
 * +40 dB through setData. Only ticks inside [minDB, maxDB] get a text label such as "-60dB".
 */
#include "AmpAxis.h"

#include "Axis.h"
#include "Scale.h"

#include <cstdio>

namespace
{
constexpr int lowestDB = -160;
constexpr int highestDB = 40;
// With the 10 dB step this gives 21 ticks, (40 + 160) / 10 + 1; the 20 dB step fills only 11 rows.
constexpr int maxTicks = (highestDB - lowestDB) / 10 + 1;
} // namespace

AmpAxis::AmpAxis(bool lines, Density d) : displayLines(lines), density(d) {}

void AmpAxis::init(Axis* target, float min, float max)
{
    axis = target;
    minDB = min;
    maxDB = max;

    const int axisColour[4] = {48, 48, 48, 255};
    const int labelColour[4] = {255, 255, 255, 255};
    axis->initVAxis(Scale::LINEAR, minDB, maxDB, axisColour, labelColour, 1.25f, 0.00862069f, 0.0f);
    update();
}

void AmpAxis::update()
{
    if (axis == nullptr)
        return;

    const int step = (density == DENSITY_10DB) ? 10 : 20;
    // These arrays live on the stack; setData copies their texts before they go away.
    char values[maxTicks][16];
    char labels[maxTicks][16];
    const char* data[maxTicks][2];
    int count = 0;
    for (int dB = lowestDB; dB <= highestDB; dB += step, ++count)
    {
        std::snprintf(values[count], sizeof(values[count]), "%g", (double)dB);
        // Out of range: an invisible label rather than none, as the axis always had.
        if ((float)dB < minDB || (float)dB > maxDB)
            std::snprintf(labels[count], sizeof(labels[count]), " ");
        else
            std::snprintf(labels[count], sizeof(labels[count]), "%ddB", dB);
        data[count][0] = values[count];
        data[count][1] = labels[count];
    }
    axis->setData(data, count);
}
