#pragma once

#include <cstddef>

/** Checks bytes before juce::ValueTree::readFromData sees them. JUCE's reader believes every
    count it reads, so a damaged or hostile state can make it reserve gigabytes, loop for
    minutes or recurse until the stack runs out. */
class ValueTreeStreamValidator
{
public:
    /** Nesting of trees and arrays allowed; the plug-in's own state is two levels deep. */
    static constexpr int maxDepth = 32;

    /** True when data starts with one complete tree in the format of ValueTree::writeToStream,
        every count and size fitting inside the data and every name valid UTF-8. Bytes after
        the tree are allowed, as JUCE's reader ignores them. */
    static bool isWellFormed(const void* data, size_t numBytes);
};
