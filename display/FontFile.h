#pragma once

#include <cstddef>

/** True when FreeType reads the data as a scalable font with a character map. JUCE 7.0.5 on
    Linux dereferences a null face for data FreeType cannot read, so font data from memory is
    checked here before juce::Typeface::createSystemTypefaceFor sees it. Any thread. */
bool isReadableFontFile(const void* data, size_t size);
