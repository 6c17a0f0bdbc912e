#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

/** Blocks of float audio kept aside in order, each with a tag, to be played back as often as
    needed: a render's files encoded again at another gain without rendering again. The data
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

    using Block = std::function<void(int tag, const float* const* channels, int numFrames)>;
    /** Hands every block appended so far to block, in order. */
    void replay(const Block& block);

private:
    void fail(const char* what) const;

    int numChannels;
    std::string name;
    std::string folder;
    std::FILE* file = nullptr;
    std::vector<float> samples;
};
