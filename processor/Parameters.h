#pragma once

#include "Part.h"

#include <array>
#include <cstddef>
#include <string_view>

/** One host parameter. Levels and gains are in dB, "Wet Freq" in Hz; a switch is off (0) or
    on (1). */
struct ParameterInfo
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
inline constexpr std::array<ParameterInfo, 12> kParameters{{
    {"sinesMix", "Sines", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1, "level of the sines"},
    {"transientsMix", "Transients", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1,
     "level of the transients"},
    {"noiseMix", "Noise", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1, "level of the noise"},
    {"outGain", "Out Gain", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1, "gain of the output"},
    {"wetFreq", "Wet Freq", "Hz", 20.0f, 20000.0f, 20.0f, 0.01f, 1.0, "processing starts here"},
    {"wetGain", "Wet Gain", "dB", -12.0f, 12.0f, 0.0f, 0.01f, 0.1, "gain of the processed band"},
    {"soloSines", "Solo Sines", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "the sines alone"},
    {"muteSines", "Mute Sines", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "no sines"},
    {"soloTransients", "Solo Transients", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "the transients alone"},
    {"muteTransients", "Mute Transients", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "no transients"},
    {"soloNoise", "Solo Noise", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "the noise alone"},
    {"muteNoise", "Mute Noise", "", 0.0f, 1.0f, 0.0f, 0.0f, 0.0, "no noise"},
}};

/** The parameters by name, for code: their positions in kParameters. */
enum class Param : std::size_t
{
    sinesMix,
    transientsMix,
    noiseMix,
    outGain,
    wetFreq,
    wetGain,
    soloSines,
    muteSines,
    soloTransients,
    muteTransients,
    soloNoise,
    muteNoise
};

constexpr const ParameterInfo& parameter(Param p)
{
    return kParameters[(std::size_t)p];
}

// Each name is the table's row of the same id.
static_assert(std::string_view(parameter(Param::sinesMix).id) == "sinesMix");
static_assert(std::string_view(parameter(Param::transientsMix).id) == "transientsMix");
static_assert(std::string_view(parameter(Param::noiseMix).id) == "noiseMix");
static_assert(std::string_view(parameter(Param::outGain).id) == "outGain");
static_assert(std::string_view(parameter(Param::wetFreq).id) == "wetFreq");
static_assert(std::string_view(parameter(Param::wetGain).id) == "wetGain");
static_assert(std::string_view(parameter(Param::soloSines).id) == "soloSines");
static_assert(std::string_view(parameter(Param::muteSines).id) == "muteSines");
static_assert(std::string_view(parameter(Param::soloTransients).id) == "soloTransients");
static_assert(std::string_view(parameter(Param::muteTransients).id) == "muteTransients");
static_assert(std::string_view(parameter(Param::soloNoise).id) == "soloNoise");
static_assert(std::string_view(parameter(Param::muteNoise).id) == "muteNoise");

/** A part's level and its solo and mute switches. */
struct PartParams
{
    Param mix;
    Param solo;
    Param mute;
};

inline constexpr PerPart<PartParams> kPartParams{{{
    {Param::sinesMix, Param::soloSines, Param::muteSines},
    {Param::transientsMix, Param::soloTransients, Param::muteTransients},
    {Param::noiseMix, Param::soloNoise, Param::muteNoise},
}}};

namespace parameter_checks
{
/** True when id is prefix, the part's name (its first letter in either case), then suffix. */
constexpr bool namesPart(std::string_view id, std::string_view prefix, Part part,
                         std::string_view suffix)
{
    const auto name = nameOf(part);
    if (id.size() != prefix.size() + name.size() + suffix.size() ||
        id.substr(0, prefix.size()) != prefix || id.substr(prefix.size() + name.size()) != suffix ||
        id.substr(prefix.size() + 1, name.size() - 1) != name.substr(1))
        return false;
    const char first = id[prefix.size()];
    return first == name[0] || first == name[0] - 'a' + 'A';
}

constexpr bool partParamsNameTheirParts()
{
    for (Part part : kParts)
    {
        const auto& p = kPartParams[part];
        if (!namesPart(parameter(p.mix).id, "", part, "Mix") ||
            !namesPart(parameter(p.solo).id, "solo", part, "") ||
            !namesPart(parameter(p.mute).id, "mute", part, ""))
            return false;
    }
    return true;
}
} // namespace parameter_checks

static_assert(parameter_checks::partParamsNameTheirParts());

/** The plug-in's one program: every parameter at its default. */
inline constexpr const char* kDefaultProgramName = "Default";

/** The parameter with this id, or null. */
inline const ParameterInfo* findParameter(std::string_view id)
{
    for (const auto& p : kParameters)
        if (id == p.id)
            return &p;
    return nullptr;
}
