#pragma once

#include "Parameters.h"
#include "Part.h"

#include <algorithm>
#include <array>
#include <cmath>

/** The twelve parameters as plain values, read once per block: levels and gains in dB, "Wet
    Freq" in Hz, switches as bools. The audio code below never sees a host's atomic or a
    normalised value. */
struct EngineParameters
{
    PerPart<float> levelsDb{};
    PerPart<bool> solos{};
    PerPart<bool> mutes{};
    float outGainDb = parameter(Param::outGain).defaultValue;
    float wetFreqHz = parameter(Param::wetFreq).defaultValue;
    float wetGainDb = parameter(Param::wetGain).defaultValue;

    /** From values in the table's order, as hosts and saved states deliver them: each number
        clamped into its range (one NaN in a smoother or filter would silence the plug-in for
        good, so a non-finite value counts as the default), a switch on above 0.5. */
    template <typename ReadValue>
    static EngineParameters read(ReadValue&& valueOf)
    {
        const auto number = [&](Param p) {
            const auto& info = parameter(p);
            const float v = valueOf(p);
            return std::isfinite(v) ? std::clamp(v, info.minValue, info.maxValue)
                                    : info.defaultValue;
        };
        const auto on = [&](Param p) { return valueOf(p) > 0.5f; };
        EngineParameters e;
        for (Part part : kParts)
        {
            e.levelsDb[part] = number(kPartParams[part].mix);
            e.solos[part] = on(kPartParams[part].solo);
            e.mutes[part] = on(kPartParams[part].mute);
        }
        e.outGainDb = number(Param::outGain);
        e.wetFreqHz = number(Param::wetFreq);
        e.wetGainDb = number(Param::wetGain);
        return e;
    }

    /** Every parameter at its default, as a fresh instance starts. */
    static EngineParameters defaults()
    {
        return read([](Param p) { return parameter(p).defaultValue; });
    }
};
