#pragma once

#include <juce_graphics/juce_graphics.h>

/** The typefaces embedded in the plug-in, by name, for the editor's own text. Held through
    juce::SharedResourcePointer<FontManager>: one instance while any holder exists, made by the
    first (on the message thread). Fonts handed out keep their typefaces after it is gone. */
class FontManager
{
public:
    /** For juce::SharedResourcePointer only: registers the embedded fonts. */
    FontManager();

    /** Registers a TrueType font file under name, replacing any earlier one. False, and nothing
        changed, when the data is not a font. The data is copied. */
    bool addFontFromBinary(const void* data, size_t size, const juce::String& name);

    /** A font of the typeface registered under name at the given height; for any other name
        the default font at its default height. */
    juce::Font getFont(const juce::String& name, float height) const;

private:
    void initializeFonts();

    juce::HashMap<juce::String, juce::Typeface::Ptr> fonts{101};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FontManager)
};
