#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct mpg123_handle_struct mpg123_handle;

/** Decodes an MP3 through libmpg123, with its exact length from a scan of every frame.
    libsndfile trusts the length hint of the first frame, which files without a gapless (Xing,
    Info or VBRI) header lack: it then estimates, and stops reading at its estimate even when
    the file goes on. Samples are those libsndfile decodes: gapless, 32-bit float. */
class Mp3Decoder
{
public:
    /** Reads path, or bytes when given (standard input read whole). Throws std::runtime_error
        with a one-line message when it is not an MP3 stream we can decode. */
    Mp3Decoder(const std::string& path, const std::vector<char>* bytes);
    ~Mp3Decoder();

    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    int getNumChannels() const { return numChannels; }
    double getSampleRate() const { return sampleRate; }

    /** The frames the file holds. */
    int64_t getFrames() const { return frames; }

    /** The frames its gapless header promises, or getFrames() when it has none. */
    int64_t getPromisedFrames() const { return promisedFrames; }

    /** Decodes up to numFrames interleaved frames; returns how many, 0 at the end. Throws
        std::runtime_error when the stream is broken. */
    int read(float* interleaved, int numFrames);

    /** Back to the first frame; throws when that fails. */
    void rewind();

    struct Source; // where libmpg123's reads go

private:
    [[noreturn]] void fail(const std::string& what) const;

    struct Closer
    {
        void operator()(mpg123_handle* h) const;
    };

    std::string path;
    std::unique_ptr<Source> source;
    std::unique_ptr<mpg123_handle, Closer> handle; // declared second: closed before its source
    int numChannels = 0;
    double sampleRate = 0.0;
    int64_t frames = 0;
    int64_t promisedFrames = 0;
};
