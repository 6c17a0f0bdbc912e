/*
 * Walks bytes laid out as juce::ValueTree's binary stream without building anything, and answers
 * only whether they are well formed. isWellFormed bounds the size and hands the bytes to a Reader.
 * The Reader's readTree reads a type name, then named properties through readVar, then each child
 * tree recursively, and readVar itself recurses into arrays. Every read goes through skip, which
 * never moves past the end, so no count can make the walk read outside the data; both recursions
 * stop at maxDepth.
 */
#include "ValueTreeStreamValidator.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// The markers of juce::var's binary format.
enum Marker
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
};

// A forward-only cursor: skip is the only place that changes pos and remaining, and it changes
// them together, so remaining is always the number of bytes from pos to the end.
class Reader
{
public:
    Reader(const void* data, size_t numBytes)
        : pos(static_cast<const uint8_t*>(data)), remaining(numBytes)
    {
    }

    bool skip(size_t n)
    {
        if (n > remaining)
            return false;
        pos += n;
        remaining -= n;
        return true;
    }

    bool readByte(int& value)
    {
        if (remaining == 0)
            return false;
        value = *pos;
        return skip(1);
    }

    /** As InputStream::readCompressedInt, but refusing what only damaged data contains. */
    bool readCompressedInt(int& value)
    {
        int sizeByte = 0;
        if (!readByte(sizeByte))
            return false;
        // The low seven bits give how many little-endian bytes follow, and the top bit gives the
        // sign: 0x82 followed by 0x10 0x00 reads a magnitude of 16 and yields -16. A count above
        // four cannot fit an int and is refused.
        const size_t n = (size_t)(sizeByte & 0x7f);
        if (n > 4 || n > remaining)
            return false;
        uint32_t magnitude = 0;
        for (size_t i = 0; i < n; ++i)
            magnitude |= (uint32_t)pos[i] << (8 * i);
        // This skip cannot fail, because n was checked against remaining above.
        skip(n);
        // A magnitude above INT_MAX would overflow the int conversion, so it counts as damage.
        if (magnitude > 0x7fffffffu)
            return false;
        value = (sizeByte & 0x80) != 0 ? -(int)magnitude : (int)magnitude;
        return true;
    }

    /** A zero-terminated UTF-8 string; length receives its byte count without the zero. */
    bool readString(size_t& length)
    {
        // memchr searches only within remaining. A string with no terminator before the end
        // therefore fails, and with nothing left there is nothing to find.
        const void* end = std::memchr(pos, 0, remaining);
        if (end == nullptr)
            return false;
        length = (size_t)(static_cast<const uint8_t*>(end) - pos);
        const auto* text = reinterpret_cast<const char*>(pos);
        // The int cast holds because isWellFormed refuses data longer than INT_MAX bytes.
        if (!juce::CharPointer_UTF8::isValidString(text, (int)length))
            return false;
        // length + 1 also consumes the zero terminator.
        return skip(length + 1);
    }

    bool readVar(int depth)
    {
        int numBytes = 0;
        // numBytes counts the marker byte plus the payload after it; zero stands for a void var,
        // which has no marker.
        if (!readCompressedInt(numBytes) || numBytes < 0)
            return false;
        if (numBytes == 0)
            return true; // void
        int marker = 0;
        if (!readByte(marker))
            return false;
        // Fixed-size markers ignore payload and skip their own width; only strings, binary data
        // and unknown markers are sized by it.
        const auto payload = (size_t)(numBytes - 1);
        switch (marker)
        {
        case markerInt:
            return skip(4);
        case markerBoolTrue:
        case markerBoolFalse:
            return true;
        case markerDouble:
        case markerInt64:
            return skip(8);
        case markerString:
            return payload <= remaining &&
                   juce::CharPointer_UTF8::isValidString(reinterpret_cast<const char*>(pos),
                                                         (int)payload) &&
                   skip(payload);
        case markerArray:
        {
            // Arrays nest vars inside vars, so they share the depth limit with trees, and each
            // level of nesting adds one.
            if (depth >= ValueTreeStreamValidator::maxDepth)
                return false;
            int count = 0;
            // Each element is walked and takes at least its size byte, so a huge count fails at
            // the end of the data instead of looping for long.
            if (!readCompressedInt(count) || count < 0)
                return false;
            for (int i = 0; i < count; ++i)
                if (!readVar(depth + 1))
                    return false;
            return true;
        }
        case markerBinary:
        // An unknown marker is skipped by its declared size, so it passes if it fits in the data.
        default:
            return skip(payload);
        }
    }

    bool readTree(int depth)
    {
        // Depth 0 is the root. The check comes first, so the recursion through children never goes
        // deeper than maxDepth calls.
        if (depth >= ValueTreeStreamValidator::maxDepth)
            return false;

        size_t typeLength = 0;
        if (!readString(typeLength) || typeLength == 0)
            return false;

        int numProperties = 0;
        if (!readCompressedInt(numProperties) || numProperties < 0)
            return false;
        for (int i = 0; i < numProperties; ++i)
        {
            size_t nameLength = 0;
            // A property's value is read at the tree's own depth, so an array inside a property
            // nests from there.
            if (!readString(nameLength) || nameLength == 0 || !readVar(depth))
                return false;
        }

        // Every child takes bytes, so walking them all bounds the count by the data's size.
        int numChildren = 0;
        if (!readCompressedInt(numChildren) || numChildren < 0)
            return false;
        for (int i = 0; i < numChildren; ++i)
            if (!readTree(depth + 1))
                return false;
        return true;
    }

private:
    const uint8_t* pos;
    size_t remaining;
};
} // namespace

bool ValueTreeStreamValidator::isWellFormed(const void* data, size_t numBytes)
{
    // Sizes above INT_MAX are refused because the Reader passes lengths to a UTF-8 check that
    // takes an int.
    if (data == nullptr || numBytes == 0 || numBytes > (size_t)std::numeric_limits<int>::max())
        return false;
    Reader reader(data, numBytes);
    return reader.readTree(0);
}
