/*
 * Parses the embedded factory-preset XML once and turns it into what tools outside the plug-in
 * need: a readable listing, a case-insensitive lookup by name, and preset files for VST3 and LV2
 * hosts. getFactoryPresets caches the parsed list, and the listing, the lookup and the LV2
 * manifest read from that cache. makeVst3Preset wraps a state's bytes in a .vstpreset container,
 * and makeLv2PresetManifest pairs each preset with a state the caller supplies in the same order.
 */
#include "FactoryPresets.h"

#include "Parameters.h"
#include "ProductIdentity.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>

extern const char* const kFactoryPresetsXml;

namespace
{
std::vector<FactoryPreset> parse()
{
    std::vector<FactoryPreset> presets;
    const auto xml = juce::parseXML(juce::String::fromUTF8(kFactoryPresetsXml));
    // Malformed XML throws instead of yielding an empty preset list.
    if (xml == nullptr)
        throw std::logic_error("the factory presets are not well-formed XML");
    for (auto* preset : xml->getChildWithTagNameIterator("PRESET"))
    {
        FactoryPreset p;
        p.name = preset->getStringAttribute("name").toStdString();
        p.description = preset->getStringAttribute("description").toStdString();
        const auto state = juce::ValueTree::fromXml(*preset->getChildByName("PARAMETERS"));
        // Each child of PARAMETERS is one parameter, keyed by its id property; the value property
        // is converted to double, then narrowed to float.
        for (const auto& param : state)
            p.values[param.getProperty("id").toString().toStdString()] =
                (float)(double)param.getProperty("value");
        presets.push_back(std::move(p));
    }
    return presets;
}

void writeInt32(juce::MemoryOutputStream& out, int v)
{
    out.writeInt(v); // little-endian, as the format is on every platform VST3 hosts run on
}

void writeSize(juce::MemoryOutputStream& out, juce::int64 v)
{
    out.writeInt64(v);
}
} // namespace

const std::vector<FactoryPreset>& getFactoryPresets()
{
    // As a function-local static it is parsed on the first call and shared afterwards; if parse
    // throws, the next call tries again.
    static const std::vector<FactoryPreset> presets = parse();
    return presets;
}

std::string describeFactoryPresets()
{
    std::string text;
    for (const auto& preset : getFactoryPresets())
    {
        std::string values;
        for (const auto& p : kParameters) // in the host's order, as the editor shows them
        {
            const auto v = preset.values.find(p.id);
            if (v == preset.values.end())
                continue;
            char value[64];
            // A switch is listed by its name alone, whatever its value; dB values get an explicit
            // sign ("+6 dB", "-3 dB"), Hz values plain %g ("60 Hz").
            if (p.isSwitch())
                std::snprintf(value, sizeof(value), "%s", p.name);
            else
                std::snprintf(value, sizeof(value),
                              std::string(p.unit) == "dB" ? "%s %+g dB" : "%s %g %s", p.name,
                              v->second, p.unit);
            values += (values.empty() ? "" : ", ") + std::string(value);
        }
        text += preset.name + ": " + values + "\n    " + preset.description + "\n";
    }
    return text;
}

const FactoryPreset& findFactoryPreset(const std::string& name)
{
    std::string names;
    for (const auto& p : getFactoryPresets())
    {
        // Case is ignored, so "CLEAN" finds a preset named "Clean".
        if (juce::String(p.name).equalsIgnoreCase(juce::String(name)))
            return p;
        // Names are collected only from presets passed over, so the list is complete only when
        // nothing matched, e.g. no preset "x"; the presets are "A", "B".
        names += (names.empty() ? "" : ", ") + ("\"" + p.name + "\"");
    }
    throw std::invalid_argument("no preset \"" + name + "\"; the presets are " + names);
}

std::string vst3PresetFolder(const std::string& vendor, const std::string& plugin)
{
    // Replaces each of the nine characters <>:"/\|?* with '_', so vendor "A/B" and plug-in "C?"
    // give "A_B/C_"; the slash joining them is added after the replacement.
    const auto legal = [](std::string name)
    {
        for (auto& c : name)
            if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
                c = '_';
        return name;
    };
    return legal(vendor) + "/" + legal(plugin);
}

std::string getVst3PresetFolder()
{
    return vst3PresetFolder(ProductIdentity::manufacturer, ProductIdentity::name);
}

juce::MemoryBlock makeVst3Preset(const juce::MemoryBlock& state)
{
    // The class ID of the plug-in's VST3 component, as 32 hex digits: two words of the VST3
    // wrapper's own, then the manufacturer and plug-in codes.
    const juce::String classId = juce::String::toHexString((juce::int64)0xABCDEF019182FAEBLL)
                                     .paddedLeft('0', 16)
                                     .toUpperCase() +
                                 juce::String::toHexString((int)ProductIdentity::manufacturerCode)
                                     .paddedLeft('0', 8)
                                     .toUpperCase() +
                                 juce::String::toHexString((int)ProductIdentity::pluginCode)
                                     .paddedLeft('0', 8)
                                     .toUpperCase();
    // Magic, version, class ID and chunk-list offset: 4 + 4 + 32 + 8 = 48 bytes, so the state
    // always starts at offset 48.
    constexpr int headerSize = 4 + 4 + 32 + 8;

    juce::MemoryOutputStream out;
    out.write("VST3", 4);
    writeInt32(out, 1);
    out.write(classId.toRawUTF8(), 32);
    writeSize(out, headerSize + (juce::int64)state.getSize()); // where the chunk list starts
    out.write(state.getData(), state.getSize());               // the component's state
    // A one-entry chunk list: "Comp" at offset 48 with the state's length; a 1000-byte state puts
    // the list at 1048 and makes a 1076-byte file.
    out.write("List", 4);
    writeInt32(out, 1);
    out.write("Comp", 4);
    writeSize(out, headerSize);
    writeSize(out, (juce::int64)state.getSize());
    return out.getMemoryBlock();
}

std::string makeLv2PresetManifest(const std::vector<juce::MemoryBlock>& states)
{
    std::string ttl = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                      "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                      "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                      "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    // Presets and states are paired by index, and the loop stops at the shorter list, so extra
    // entries in either are left out.
    const auto& presets = getFactoryPresets();
    // Each plug-in restores a state under a key of its own URI: each gets every preset.
    for (const std::string plugin : {ProductIdentity::lv2Uri, ProductIdentity::multiOutLv2Uri})
        for (size_t i = 0; i < presets.size() && i < states.size(); ++i)
        {
            // The subject URI uses the name lowercased with spaces turned into hyphens: "Drum
            // Attack" becomes preset-drum-attack; other characters are kept.
            const auto slug =
                juce::String(presets[i].name).toLowerCase().replaceCharacter(' ', '-');
            // The wrapper restores a state string: the state bytes in JUCE's base-64 form.
            ttl += "<" + plugin + ":preset-" + slug.toStdString() +
                   ">\n"
                   "\ta pset:Preset ;\n"
                   "\tlv2:appliesTo <" +
                   plugin +
                   "> ;\n"
                   "\trdfs:label \"" +
                   presets[i].name +
                   "\" ;\n"
                   "\trdfs:comment \"" +
                   presets[i].description +
                   "\" ;\n"
                   "\tstate:state [\n"
                   "\t\t<" +
                   plugin + ":StateString> \"" + states[i].toBase64Encoding().toStdString() +
                   "\"\n"
                   "\t] .\n\n";
        }
    return ttl;
}
