#pragma once

#include "EngineParameters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <string>

/** The plug-in's saved state, the bytes hosts keep in their projects, read without a host:
    the parameter tree in JUCE's value-tree stream, tagged "version" 701 to 704. */
namespace SavedState
{
constexpr int kVersion = 704;
constexpr int kOldestVersion = 701;
inline constexpr const char* kVersionProperty = "version";
inline constexpr const char* kIdProperty = "id";
inline constexpr const char* kValueProperty = "value";

/** The tree of saved-state bytes when they hold one of the versions we load, else invalid.
    Damaged bytes never reach JUCE's reader, which trusts the counts it reads. */
juce::ValueTree readLoadable(const void* data, size_t size);

/** The values a fresh plug-in holds once it has loaded these bytes, exactly as its parameter
    tree rounds them to their steps; the defaults when the bytes are no state it loads. */
EngineParameters readParameters(const void* data, size_t size);

/** The bytes a fresh plug-in saves after loading `loaded` (a state's bytes; none, or bytes it
    does not load, leave it fresh) and being given `values` (by parameter id, in dB, Hz or 1 for
    a switch), to the byte: what a host would store. The values must be known ids. */
juce::MemoryBlock write(const juce::MemoryBlock& loaded, const std::map<std::string, float>& values);
} // namespace SavedState
