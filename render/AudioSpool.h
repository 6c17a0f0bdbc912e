#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

/** Blocks of float audio kept aside in order, each with a tag (the file it belongs to), to be
    played back as often as needed: a render's files encoded again at another gain without
    rendering again. The data
    lives in an unnamed temporary file in TMPDIR (or /tmp), which disappears with the process
    however it ends. Throws std::runtime_error with a one-line message. */
class AudioSpool
{
public:
    /** nameForMessages: the input whose render this is. */
    AudioSpool(int numChannels, const std::string& nameForMessages);
    ~AudioSpool();

    AudioSpool(const AudioSpool&) = delete;
    AudioSpool& operator=(const AudioSpool&) = delete;

    void append(int tag, const float* const* channels, int numFrames);

    /** Makes everything appended readable; throws when it cannot be written. */
    void flush();

    using Block = std::function<void(const float* const* channels, int numFrames)>;
    /** Hands the blocks appended with tag to block, in order, as of the last flush(). Any
        number of threads may replay at once. */
    void replay(int tag, const Block& block) const;

private:
    void fail(const char* what) const;

    int numChannels;
    std::string name;
    std::string folder;
    std::FILE* file = nullptr;
};
