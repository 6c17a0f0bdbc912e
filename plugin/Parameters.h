#pragma once

#include <array>
#include <cstddef>
#include <string_view>

/** One host parameter. Levels and gains are in dB, "Wet Freq" in Hz; a switch is off (0) or
    on (1). */
struct ParameterSpec
{
    const char* id;
    const char* name;
    const char* unit; // "dB", "Hz", or "" for a switch
    float minValue;
    float maxValue;
    float defaultValue;
    float step;       // of the host's range; 0 for a switch
    double labelStep; // resolution of the value printed under a knob; 0 for a switch
    const char* what; // a few words for help texts

    bool isSwitch() const { return unit[0] == '\0'; }
};

/** The twelve host parameters, in the host's order: the one place where ids, names, ranges,
    defaults, units and printed resolutions are written. Saved projects and automation depend on
    the ids. */
inline constexpr std::array<ParameterSpec, 12> kParameters{{
    {"sinesMix", "Sines", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1, "level of the sines"},
    {"transientsMix", "Transients", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1,
     "level of the transients"},
    {"noiseMix", "Noise", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1, "level of the noise"},
    {"outGain", "Out Gain", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1, "gain of the output"},
    {"wetFreq", "Wet Freq", "Hz", 20.0f, 20000.0f, 20.0f, 0.01f, 1.0, "processing starts here"},
    {"wetGain", "Wet Gain", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1, "gain of the processed band"},
    {"soloSines", "Solo Sines", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "the sines alone"},
    {"muteSines", "Mute Sines", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "no sines"},
    {"soloTransients", "Solo Transients", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0,
     "the transients alone"},
    {"muteTransients", "Mute Transients", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "no transients"},
    {"soloNoise", "Solo Noise", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "the noise alone"},
    {"muteNoise", "Mute Noise", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "no noise"},
}};

/** Position of the parameter with this id in kParameters, or -1. Usable at compile time. */
constexpr int parameterIndex(std::string_view id)
{
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        if (id == kParameters[i].id)
            return (int)i;
    return -1;
}

/** The parameter with this id; an unknown id does not compile where a constant is needed. */
constexpr const ParameterSpec& parameter(std::string_view id)
{
    return kParameters[(std::size_t)parameterIndex(id)];
}

/** The parameter with this id, or null. */
inline const ParameterSpec* findParameter(std::string_view id)
{
    for (const auto& p : kParameters)
        if (id == p.id)
            return &p;
    return nullptr;
}
