/*
 * Loads the embedded font files into a name-to-typeface map once, at construction; getFont then
 * looks fonts up by those names.
 */
#include "FontManager.h"

#include "BinaryData.h"
#include "FontFile.h"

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

// A file that fails isReadableFontFile, or yields a typeface without a name, is rejected before
// the map is touched.
bool FontManager::addFontFromBinary(const void* data, size_t size, const juce::String& name)
{
    if (!isReadableFontFile(data, size))
        return false;

    auto typeface = juce::Typeface::createSystemTypefaceFor(data, size);
    if (typeface == nullptr || typeface->getName().isEmpty())
        return false;

    fonts.set(name, typeface);
    return true;
}

// For an unknown name the height argument is ignored as well.
juce::Font FontManager::getFont(const juce::String& name, float height) const
{
    if (!fonts.contains(name))
        return juce::Font();

    return juce::Font(fonts[name]).withHeight(height);
}
