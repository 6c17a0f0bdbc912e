#pragma once

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Mp3Decoder;
class Resampler;

/** The tags libsndfile carries: title, artist, album, date, comment, track number, genre;
    empty where a file has none. */
struct Tags
{
    static constexpr int kNumTags = 7;
    static const int kIds[kNumTags]; // SF_STR_TITLE …
    std::array<std::string, kNumTags> values;

    std::string& title() { return values[0]; }
};

/** How an output is encoded, chosen by the file's extension and the requested bit depth. */
struct OutputFormat
{
    int sfFormat = 0;
    std::string extension;
    bool clipsAtFullScale = true; // integer and lossy: samples beyond full scale clip
    bool lossy = false;           // Vorbis, Opus, MP3: clamped by us before the encoder
    int quality = kDefaultQuality; // lossy: 0 (smallest) to 10 (best)
    int bitrateMode = SF_BITRATE_MODE_VARIABLE;

    static constexpr int kDefaultQuality = 8;

    /** extension with or without the dot, any case; bits is "" (the format's default), "16",
        "24" or "32f"; quality 0 to 10, or -1 for the default; bitrateMode "" (variable),
        "variable", "constant" or "average". Throws std::invalid_argument when we cannot write
        that. */
    static OutputFormat forExtension(const std::string& extension, const std::string& bits,
                                     int quality = -1, const std::string& bitrateMode = "");

    /** Lossy: libsndfile's compression level for quality, 0 (best) to 1. Vorbis gets its
        quality 1.5 + 0.85q (oggenc's scale), MP3 LAME's -V 8.5 - 0.85q (or, at a constant or
        average bitrate, 320 - 24.48 (10 - q) kbit/s at 32 kHz and up), Opus 16 + 8q kbit/s per
        channel. */
    double compressionLevel() const;

    /** The nearest rate the encoder takes: Opus has five and MP3 nine; others take any. */
    double fileRateFor(double sampleRate) const;

    /** The extensions forExtension accepts, for messages. */
    static std::string writableExtensions();

    /** True for the extensions of the formats we read. */
    static bool isReadableExtension(const std::string& extension);
};

/** Why path cannot be read as a file, in a few words ("no such file", "permission denied",
    "a folder, not a file", …), or "" when it is a regular file that we may read. */
std::string whyNotReadable(const std::string& path);

/** Reads an audio file through libsndfile as float samples, one block at a time. */
class SoundFileReader
{
public:
    /** The path that reads standard input. */
    static constexpr const char* kStandardInput = "-";

    /** Throws std::runtime_error with a one-line message when the file is not audio we read.
        Standard input is read whole first: every format then reads as from a file, MP3 and
        Ogg included, which need to seek. */
    explicit SoundFileReader(const std::string& path);
    ~SoundFileReader();

    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    int getNumChannels() const { return info.channels; }
    double getSampleRate() const { return info.samplerate; }

    const Tags& getTags() const { return tags; }

    /** The length the file's header promises; a damaged file may hold less. */
    int64_t getDeclaredFrames() const { return declaredFrames; }

    /** Reads up to numFrames frames into one array per channel; returns how many, 0 at the
        end. Throws on a read error before any audio. */
    int read(float* const* channels, int numFrames);

    /** Back to the first frame, for a second pass; throws when the file cannot seek. */
    void rewind();

    /** Why reading stopped before the end, when the decoder failed after some audio; the read
        that failed returned what it had and later reads return nothing. */
    const std::string& getDamage() const { return damage; }

private:
    struct Memory
    {
        std::vector<char> bytes;
        sf_count_t position = 0;
    };

    std::string path;
    Memory memory; // standard input
    SNDFILE* file = nullptr;          // every format but MP3
    std::unique_ptr<Mp3Decoder> mp3; // MP3
    SF_INFO info{};
    int64_t declaredFrames = 0;
    int64_t framesRead = 0;
    Tags tags;
    std::string damage;
    std::vector<float> interleaved;
};

/** Encodes audio into an open file descriptor through libsndfile. Every write libsndfile makes
    is checked, including those it makes while closing (FLAC and the lossy encoders flush
    there), so that a full disk is an error and never a short file. */
class SoundFileWriter
{
public:
    /** fd stays the caller's. With fd < 0 everything is encoded and discarded: a check that
        the format takes this channel count. Audio at a rate the encoder refuses is resampled
        to the nearest it takes (see OutputFormat::fileRateFor). The tags that the format holds
        are written. Throws std::runtime_error. */
    SoundFileWriter(int fd, const OutputFormat& format, double sampleRate, int numChannels,
                    const std::string& nameForMessages, const Tags& tags = {});
    ~SoundFileWriter();

    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    /** Writes numFrames frames, one array per channel, times gain; lossy formats are clamped
        to full scale first, as their encoders take whatever they are given. */
    void write(const float* const* channels, int numFrames, float gain = 1.0f);

    /** Finishes the file; throws if anything failed. */
    void close();

    /** The largest absolute sample given to the encoder, before any clamping: after the gain
        and, where the rate changes, after resampling, which can raise peaks. */
    float getPeak() const { return peak; }

    struct Sink
    {
        int fd = -1;
        int64_t position = 0;
        int64_t length = 0;
        int error = 0;
    };

private:
    void fail(const std::string& what);

    std::string name;
    Sink sink;
    SNDFILE* file = nullptr;
    void encode(float* frames, int numFrames);
    void writeFrames(float* frames, int numFrames);

    int numChannels = 0;
    float peak = 0.0f;
    bool clamp = false;
    bool ogg = false;
    std::vector<float> interleaved;
    std::unique_ptr<Resampler> resampler; // for a rate the encoder refuses
};

/** The largest absolute sample a decoder gives for the file at path; throws
    std::runtime_error when it cannot be read. */
float decodedPeak(const std::string& path);
