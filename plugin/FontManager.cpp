#include "FontManager.h"

#include "BinaryData.h"

#include <cstring>

FontManager* FontManager::_instance = nullptr;

namespace
{
juce::uint32 readBigEndian32(const juce::uint8* p)
{
    return ((juce::uint32)p[0] << 24) | ((juce::uint32)p[1] << 16) | ((juce::uint32)p[2] << 8) |
           (juce::uint32)p[3];
}

/** An OpenType/TrueType file whose table directory lies within the data and names the tables
    every font has. JUCE 7.0.5 on Linux crashes on data FreeType cannot open, so only such
    files are handed to it. */
bool looksLikeFont(const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (size < 12)
        return false;

    const auto version = readBigEndian32(bytes);
    if (version != 0x00010000 && version != 0x74727565 /* true */ &&
        version != 0x4f54544f /* OTTO */)
        return false;

    const size_t numTables = ((size_t)bytes[4] << 8) | bytes[5];
    if (numTables == 0 || 12 + numTables * 16 > size)
        return false;

    int required = 0;
    for (size_t i = 0; i < numTables; ++i)
    {
        const auto* record = bytes + 12 + i * 16;
        const auto offset = (size_t)readBigEndian32(record + 8);
        const auto length = (size_t)readBigEndian32(record + 12);
        if (offset > size || length > size - offset)
            return false;

        for (const char* tag : {"cmap", "head", "hhea", "maxp"})
            if (std::memcmp(record, tag, 4) == 0)
                ++required;
    }
    return required == 4;
}
} // namespace

FontManager* FontManager::getInstance()
{
    // Never deleted: fonts handed out may live in components until the process ends.
    if (_instance == nullptr)
        _instance = new FontManager();

    return _instance;
}

FontManager::FontManager()
{
    initializeFonts();
}

void FontManager::initializeFonts()
{
    addFontFromBinary(BinaryData::fontbold_ttf, BinaryData::fontbold_ttfSize, "Font-Bold");
    addFontFromBinary(BinaryData::OpenSansExtraBold_ttf, BinaryData::OpenSansExtraBold_ttfSize,
                      "OpenSans-ExtraBold");
    addFontFromBinary(BinaryData::RobotoBold_ttf, BinaryData::RobotoBold_ttfSize, "Roboto-Bold");
    addFontFromBinary(BinaryData::fontregular_ttf, BinaryData::fontregular_ttfSize, "Font-Regular");
}

bool FontManager::addFontFromBinary(const void* data, size_t size, const juce::String& name)
{
    if (data == nullptr || !looksLikeFont(data, size))
        return false;

    auto typeface = juce::Typeface::createSystemTypefaceFor(data, size);
    // What FreeType cannot read still gives a typeface, but one without a family name.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return false;

    fonts.set(name, typeface);
    return true;
}

juce::Font FontManager::getFont(const juce::String& name, float height) const
{
    if (!fonts.contains(name))
        return juce::Font();

    return juce::Font(fonts[name]).withHeight(height);
}
