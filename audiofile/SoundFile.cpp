/*
 * Reads and writes audio files through libsndfile, passing MP3 input to Mp3Decoder and rate
 * conversion to Resampler. OutputFormat turns an extension and the options for bit depth, quality
 * and bitrate mode into a libsndfile format, using one table of containers. SoundFileReader opens
 * a path, or standard input read whole into memory, and works out the frames a truncated file
 * promised. It returns planar floats until the end or the first damaged frame. SoundFileWriter
 * encodes planar floats into a descriptor through virtual I/O callbacks that record the first
 * write error, resampling when the format refuses the rate. Its close() flushes and finishes the
 * file, and for Ogg it rewrites every page's serial number and checksum.
 */
#include "SoundFile.h"

#include "Mp3Decoder.h"
#include "Resampler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

// One row per container; extensions are padded with nullptr.
struct Container
{
    const char* extensions[3];
    int major;
    int subtype16, subtype24, subtypeFloat; // 0 where the format has no such depth
    int lossySubtype;                       // non-zero for lossy formats: no bit depth
};

const Container kContainers[] = {
    {{"wav", "wave", nullptr}, SF_FORMAT_WAV, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, 0},
    {{"aiff", "aif", nullptr}, SF_FORMAT_AIFF, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, 0},
    {{"flac", nullptr, nullptr}, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, 0, 0},
    {{"ogg", "oga", nullptr}, SF_FORMAT_OGG, 0, 0, 0, SF_FORMAT_VORBIS},
    {{"opus", nullptr, nullptr}, SF_FORMAT_OGG, 0, 0, 0, SF_FORMAT_OPUS},
    {{"mp3", nullptr, nullptr}, SF_FORMAT_MPEG, 0, 0, 0, SF_FORMAT_MPEG_LAYER_III},
};

// Case is ignored: "WAV" and "wav" both find the first row.
const Container* findContainer(const std::string& extension)
{
    const auto ext = lower(extension);
    for (const auto& c : kContainers)
        for (const char* e : c.extensions)
            if (e != nullptr && ext == e)
                return &c;
    return nullptr;
}

// Compressed subtypes give 0, which makes promisedFramesFromLog give up.
int bytesPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

/** libsndfile trims a WAV or AIFF whose data chunk runs past the end of the file and logs the
    length the header gave ("data : 600000 (should be 299956)"): the frames promised, or 0.
    Streaming writers put placeholders there, which are not damage. */
int64_t promisedFramesFromLog(SNDFILE* file, const SF_INFO& info)
{
    // 16-bit stereo gives 4 bytes per frame, so a claimed 600000 bytes promise 150000 frames.
    const int bytes = bytesPerSample(info.format) * info.channels;
    if (bytes <= 0)
        return 0;
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof(log));
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.rfind("data", 0) != 0 && line.rfind("SSND", 0) != 0)
            continue;
        long long claimed = 0, actual = 0;
        const auto colon = line.find(':');
        if (colon == std::string::npos ||
            std::sscanf(line.c_str() + colon + 1, " %lld (should be %lld)", &claimed, &actual) != 2)
            continue;
        // Only a claim larger than what is present counts; 0 and claims from 0xFFFFFFF0 up are
        // taken for placeholders.
        if (claimed <= actual || claimed == 0 || claimed >= 0xFFFFFFF0LL)
            continue;
        return claimed / bytes;
    }
    return 0;
}

// These callbacks give libsndfile a file over sink.fd at an explicit position, through pread and
// pwrite, so it can seek back and patch headers; length is the furthest byte written. Without a
// descriptor, reads return nothing and writes count as done, so only position and length move.
sf_count_t sinkLength(void* user)
{
    return static_cast<SoundFileWriter::Sink*>(user)->length;
}

sf_count_t sinkSeek(sf_count_t offset, int whence, void* user)
{
    auto* s = static_cast<SoundFileWriter::Sink*>(user);
    // Positions past the end are allowed, as in a file; only negative ones are refused.
    const sf_count_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->length : 0;
    if (base + offset < 0)
        return -1;
    s->position = base + offset;
    return s->position;
}

sf_count_t sinkRead(void* ptr, sf_count_t count, void* user)
{
    auto* s = static_cast<SoundFileWriter::Sink*>(user);
    if (s->fd < 0)
        return 0;
    const ssize_t n = pread(s->fd, ptr, (size_t)count, (off_t)s->position);
    if (n <= 0)
        return 0;
    s->position += n;
    return n;
}

sf_count_t sinkWrite(const void* ptr, sf_count_t count, void* user)
{
    auto* s = static_cast<SoundFileWriter::Sink*>(user);
    sf_count_t done = 0;
    while (done < count)
    {
        ssize_t n = (ssize_t)(count - done);
        if (s->fd >= 0)
            n = pwrite(s->fd, static_cast<const char*>(ptr) + done, (size_t)(count - done),
                       (off_t)(s->position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Kept until close: libsndfile ignores some write failures while finishing a file.
            if (s->error == 0)
                s->error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // Position advances by what was written even after a failure, and length follows it.
    s->position += done;
    s->length = std::max(s->length, s->position);
    return done;
}

sf_count_t sinkTell(void* user)
{
    return static_cast<SoundFileWriter::Sink*>(user)->position;
}

// Table-driven CRC-32, most significant bit first, starting from 0 with no final inversion. It is
// the checksum Ogg pages carry, computed over the whole page with its checksum field zeroed.
uint32_t oggCrc(const unsigned char* data, size_t size)
{
    static const auto table = []
    {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xffu];
    return crc;
}

/** libsndfile numbers an Ogg stream from the clock, so that two encodings of the same audio
    differ. Every page gets one fixed number instead, and its checksum again. Returns 0 or an
    errno value. */
int fixOggSerialNumber(int fd, int64_t length)
{
    const uint32_t serial = 0x5851'5a45; // any value serves: the file holds one stream
    // The largest page: 27 header bytes, up to 255 lacing values, and up to 255 bytes for each
    // segment.
    std::vector<unsigned char> page(27 + 255 + 255 * 255);
    for (int64_t offset = 0; offset + 27 <= length;)
    {
        if (pread(fd, page.data(), 27, (off_t)offset) != 27)
            return EIO;
        // Byte 26 counts the segments, whose lacing values follow the header. Two segments of 255
        // and 10 give 27 + 2 + 265 = 294 bytes.
        const int segments = page[26];
        if (std::memcmp(page.data(), "OggS", 4) != 0 ||
            pread(fd, page.data() + 27, (size_t)segments, (off_t)offset + 27) != segments)
            return EIO;
        size_t size = 27 + (size_t)segments;
        for (int k = 0; k < segments; ++k)
            size += page[27 + (size_t)k];
        if (pread(fd, page.data(), size, (off_t)offset) != (ssize_t)size)
            return EIO;
        for (int b = 0; b < 4; ++b)
        {
            // The serial number goes in bytes 14 to 17 and the checksum in 22 to 25, both
            // little-endian; the checksum is zeroed before it is computed.
            page[14 + (size_t)b] = (unsigned char)(serial >> (8 * b));
            page[22 + (size_t)b] = 0;
        }
        const uint32_t crc = oggCrc(page.data(), size);
        for (int b = 0; b < 4; ++b)
            page[22 + (size_t)b] = (unsigned char)(crc >> (8 * b));
        // Writes back bytes 14 to 25: the new serial, the page sequence number unchanged, and the
        // new checksum.
        if (pwrite(fd, page.data() + 14, 12, (off_t)offset + 14) != 12)
            return errno != 0 ? errno : EIO;
        offset += (int64_t)size;
    }
    return 0;
}
} // namespace

// In step with Tags::values: entry t names the libsndfile string kept in values[t].
const int Tags::kIds[Tags::kNumTags] = {SF_STR_TITLE, SF_STR_ARTIST,  SF_STR_ALBUM,
                                        SF_STR_DATE,  SF_STR_COMMENT, SF_STR_TRACKNUMBER,
                                        SF_STR_GENRE};

double OutputFormat::fileRateFor(double sampleRate) const
{
    // Only Opus and MP3 restrict the rate; for other formats the list is empty and the rate
    // stands.
    static const std::vector<double> opus = {8000, 12000, 16000, 24000, 48000};
    static const std::vector<double> mp3 = {8000,  11025, 12000, 16000, 22050,
                                            24000, 32000, 44100, 48000};
    const int subtype = sfFormat & SF_FORMAT_SUBMASK;
    const auto& rates = subtype == SF_FORMAT_OPUS             ? opus
                        : subtype == SF_FORMAT_MPEG_LAYER_III ? mp3
                                                              : std::vector<double>{};
    double nearest = sampleRate;
    // The first rate is always taken, and any later one at least as close replaces it, so ties go
    // to the higher. 44100 for Opus gives 48000, and 96000 for MP3 gives 48000.
    for (const double r : rates)
        if (r == rates.front() || std::abs(r - sampleRate) <= std::abs(nearest - sampleRate))
            nearest = r;
    return nearest;
}

OutputFormat OutputFormat::forExtension(const std::string& dotted, const std::string& bits,
                                        int quality, const std::string& bitrateMode)
{
    // The dot is optional: ".flac" and "flac" find the same row.
    const std::string extension = !dotted.empty() && dotted[0] == '.' ? dotted.substr(1) : dotted;
    const Container* c = findContainer(extension);
    if (c == nullptr)
        throw std::invalid_argument("cannot write '." + extension + "' files (use " +
                                 writableExtensions() + ")");
    OutputFormat f;
    f.extension = lower(extension);
    if (c->lossySubtype != 0)
    {
        if (!bits.empty())
            throw std::invalid_argument("--bits does not apply to ." + f.extension + " output");
        f.sfFormat = c->major | c->lossySubtype;
        f.lossy = true;
        // A negative quality means none was given and leaves the default.
        if (quality >= 0)
            f.quality = quality;
        // The mode word is checked before the container, so a misspelt mode gets the list of valid
        // words even for .ogg or .opus.
        if (bitrateMode == "constant")
            f.bitrateMode = SF_BITRATE_MODE_CONSTANT;
        else if (bitrateMode == "average")
            f.bitrateMode = SF_BITRATE_MODE_AVERAGE;
        else if (!bitrateMode.empty() && bitrateMode != "variable")
            throw std::invalid_argument(
                "--bitrate-mode takes variable, constant or average, got '" + bitrateMode + "'");
        // libsndfile's Vorbis and Opus encoders take a quality and nothing else.
        if (!bitrateMode.empty() && c->lossySubtype != SF_FORMAT_MPEG_LAYER_III)
            throw std::invalid_argument("." + f.extension +
                                        " output takes no --bitrate-mode (.mp3 does)");
        return f;
    }
    // Lossless containers take neither quality nor bitrate mode.
    if (quality >= 0 || !bitrateMode.empty())
        throw std::invalid_argument(std::string(quality >= 0 ? "--quality" : "--bitrate-mode") +
                                    " applies to .ogg, .opus and .mp3 output, not ." + f.extension);
    // No --bits, or 24, gives 24-bit. -1 marks an unknown word and 0 a depth the container lacks,
    // so FLAC with 32f fails with "cannot be 32-bit float".
    const int subtype = bits.empty() || bits == "24" ? c->subtype24
                        : bits == "16"               ? c->subtype16
                        : bits == "32f"              ? c->subtypeFloat
                                                     : -1;
    if (subtype == -1)
        throw std::invalid_argument("--bits takes 16, 24 or 32f, got '" + bits + "'");
    if (subtype == 0)
        throw std::invalid_argument("." + f.extension + " output cannot be " +
                                    (bits == "32f" ? std::string("32-bit float") : bits + "-bit"));
    f.sfFormat = c->major | subtype;
    // Integer samples clip at full scale; float samples keep what goes beyond it.
    f.clipsAtFullScale = subtype != SF_FORMAT_FLOAT;
    return f;
}

// Opus at quality 8 gives 1 − 74/250 = 0.704, which libsndfile turns into 0.296 × 250 + 6 = 80
// kbit/s per channel. For Vorbis and MP3, quality 10 gives 0 and quality 0 gives 0.85.
double OutputFormat::compressionLevel() const
{
    // libsndfile aims Opus at (1 - level) * 250 + 6 kbit/s per channel: quality q asks for
    // 16 + 8q, so that the default 8 gives 160 kbit/s in stereo.
    if ((sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
        return 1.0 - (10.0 + 8.0 * quality) / 250.0;
    // Vorbis and MP3: 0 is the least compression. Past 0.85, LAME's lowest constant bitrates
    // lose the header that tells decoders the length: the file comes back longer.
    return 0.085 * (10 - quality);
}

// The first extension of each row of kContainers.
std::string OutputFormat::writableExtensions()
{
    return ".wav, .aiff, .flac, .ogg, .opus or .mp3";
}

// The same table serves reading, so an extension is readable exactly when it is writable.
bool OutputFormat::isReadableExtension(const std::string& extension)
{
    return findContainer(extension) != nullptr;
}

namespace
{
// Read whole because libsndfile and Mp3Decoder seek in their input, which a pipe cannot do;
// interrupted reads are retried.
std::vector<char> readStandardInput()
{
    std::vector<char> bytes;
    char chunk[1 << 16];
    for (;;)
    {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(std::string("stdin: ") + std::strerror(errno));
        if (got == 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

// Virtual I/O over any type with bytes and position members. The lambdas capture nothing, so they
// convert to the plain function pointers SF_VIRTUAL_IO holds.
template <typename Memory>
SF_VIRTUAL_IO memoryIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* m) { return (sf_count_t) static_cast<Memory*>(m)->bytes.size(); };
    io.seek = [](sf_count_t offset, int whence, void* m) {
        auto& memory = *static_cast<Memory*>(m);
        const sf_count_t size = (sf_count_t)memory.bytes.size();
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory.position : size;
        // Positions are clamped to the bytes, so the reads below never run past them.
        memory.position = std::clamp<sf_count_t>(base + offset, 0, size);
        return memory.position;
    };
    io.read = [](void* to, sf_count_t count, void* m) {
        auto& memory = *static_cast<Memory*>(m);
        const sf_count_t n =
            std::min<sf_count_t>(count, (sf_count_t)memory.bytes.size() - memory.position);
        std::memcpy(to, memory.bytes.data() + memory.position, (size_t)n);
        memory.position += n;
        return n;
    };
    // Read-only: every write reports nothing written.
    io.write = [](const void*, sf_count_t, void*) { return (sf_count_t)0; };
    io.tell = [](void* m) { return static_cast<Memory*>(m)->position; };
    return io;
}
} // namespace

// Empty when the path looks readable, otherwise a reason for the message. The checks go from
// whether the path exists, to its type, to the permission to read it.
std::string whyNotReadable(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
    {
        switch (errno)
        {
            case ENOENT: return "no such file";
            case ENOTDIR: return "no such file (a part of the path is not a folder)";
            case EACCES: return "permission denied: a folder on the way may not be entered";
            default: return std::strerror(errno);
        }
    }
    if (S_ISDIR(st.st_mode))
        return "a folder, not a file";
    if (S_ISFIFO(st.st_mode))
        return "a pipe, not a file (- reads standard input)";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device, not a file";
    if (S_ISSOCK(st.st_mode))
        return "a socket, not a file";
    if (access(path.c_str(), R_OK) != 0)
        return errno == EACCES ? "permission denied: you may not read it" : std::strerror(errno);
    return {};
}

SoundFileReader::SoundFileReader(const std::string& p)
    : path(p == kStandardInput ? "stdin" : p)
{
    if (p == kStandardInput)
    {
        memory.bytes = readStandardInput();
        // Built once, since every reader of standard input uses the same callbacks; each call
        // works on the memory passed with it.
        static SF_VIRTUAL_IO io = memoryIo<Memory>();
        file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    }
    else
    {
        if (const auto why = whyNotReadable(path); !why.empty())
            throw std::runtime_error(path + ": " + why);
        file = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (file == nullptr)
        throw std::runtime_error(path + ": not an audio file we can read (" +
                                 sf_strerror(nullptr) + ")");
    // Not the frames held plus the bytes missing, each rounded down: a file cut inside a frame
    // would seem to promise one frame less.
    declaredFrames = std::max<int64_t>(info.frames, promisedFramesFromLog(file, info));
    // Tags that libsndfile does not find leave their entry empty.
    for (int t = 0; t < Tags::kNumTags; ++t)
        if (const char* value = sf_get_string(file, Tags::kIds[t]))
            tags.values[(size_t)t] = value;

    // libsndfile would stop at an MP3's length hint, an estimate in files without a gapless
    // header: the tags are its, the audio is decoded to the last frame.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
    {
        // The libsndfile handle served only for the tags and is closed. The decoder reads the same
        // path, or this reader's own bytes from standard input.
        mp3 = std::make_unique<Mp3Decoder>(path, p == kStandardInput ? &memory.bytes : nullptr);
        sf_close(file);
        file = nullptr;
        info.frames = mp3->getFrames();
        // For MP3 the promise comes from the gapless header, not from libsndfile's log.
        declaredFrames = mp3->getPromisedFrames();
    }
}

SoundFileReader::~SoundFileReader()
{
    if (file != nullptr)
        sf_close(file);
}

void SoundFileReader::rewind()
{
    if (mp3 != nullptr)
        mp3->rewind();
    else if (sf_seek(file, 0, SEEK_SET) != 0)
        throw std::runtime_error(path + ": cannot read it a second time (" + sf_strerror(file) +
                                 ")");
    // Resets the count and any damage, so a second pass reads from the start as the first did.
    framesRead = 0;
    damage.clear();
}

int SoundFileReader::read(float* const* channels, int numFrames)
{
    // Once damage is found every read returns 0, so callers meet the damaged point as the end.
    if (!damage.empty())
        return 0;
    const int n = info.channels;
    interleaved.resize((size_t)numFrames * (size_t)n);
    sf_count_t got = 0;
    if (mp3 != nullptr)
    {
        try
        {
            got = mp3->read(interleaved.data(), numFrames);
        }
        catch (const std::runtime_error& e)
        {
            // A failure on the very first read means nothing here is audio, so it propagates.
            if (framesRead == 0)
                throw;
            // What came before the broken frame is still audio.
            const std::string what = e.what();
            // The decoder's message starts with the path, which is stripped to leave only the
            // reason.
            damage = what.rfind(path + ": ", 0) == 0 ? what.substr(path.size() + 2) : what;
        }
    }
    else if ((got = sf_readf_float(file, interleaved.data(), numFrames)) < numFrames &&
             sf_error(file) != SF_ERR_NO_ERROR)
    {
        // A file cut short ends in a broken frame: what came before it is still audio.
        if (framesRead + got == 0)
            throw std::runtime_error(path + ": read error (" + sf_strerror(file) + ")");
        damage = sf_strerror(file);
    }
    framesRead += got;
    // Deinterleaves into the caller's buffers, which must hold numFrames samples each.
    for (sf_count_t i = 0; i < got; ++i)
        for (int ch = 0; ch < n; ++ch)
            channels[ch][i] = interleaved[(size_t)(i * n + ch)];
    return (int)got;
}

SoundFileWriter::SoundFileWriter(int fd, const OutputFormat& format, double sampleRate,
                                 int channels, const std::string& nameForMessages, const Tags& tags)
    : name(nameForMessages), numChannels(channels), clamp(format.lossy),
      ogg((format.sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
{
    sink.fd = fd;
    // 44100 Hz audio written as Opus gets a fileRate of 48000, and a resampler below.
    const double fileRate = format.fileRateFor(sampleRate);
    SF_INFO info{};
    info.samplerate = (int)fileRate;
    info.channels = channels;
    info.format = format.sfFormat;
    // The callbacks work on this writer's sink and the descriptor it holds.
    SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
    file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (file == nullptr)
        throw std::runtime_error(
            name + ": cannot write ." + format.extension + " at " + std::to_string((int)fileRate) +
            " Hz, " + std::to_string(channels) + " channel(s) (" + sf_strerror(nullptr) + ")");
    if (fileRate != sampleRate)
    {
        try
        {
            resampler = std::make_unique<Resampler>(sampleRate, fileRate, channels);
        }
        catch (const std::runtime_error& e)
        {
            throw std::runtime_error(name + ": cannot resample to " +
                                     std::to_string((int)fileRate) + " Hz (" + e.what() + ")");
        }
    }
    // Formats that hold fewer tags refuse the others; the audio matters more than they do.
    for (int t = 0; t < Tags::kNumTags; ++t)
        if (!tags.values[(size_t)t].empty())
            sf_set_string(file, Tags::kIds[t], tags.values[(size_t)t].c_str());
    // Without this, float samples beyond full scale wrap around in integer formats.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk holds the time of writing: without it, equal renders are equal files.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const int subtype = format.sfFormat & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
        subtype == SF_FORMAT_MPEG_LAYER_III)
    {
        // The mode first: libsndfile sets the encoder's bitrate from both when the level comes.
        // Its answer says nothing; asking again does.
        int mode = format.bitrateMode;
        // The comma runs the set, whose answer is ignored, then compares the mode read back.
        if (subtype == SF_FORMAT_MPEG_LAYER_III &&
            (sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof(mode)),
             sf_command(file, SFC_GET_BITRATE_MODE, nullptr, 0) != mode))
            throw std::runtime_error(name + ": the encoder refused the bitrate mode");
        double level = format.compressionLevel();
        if (sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level)) != SF_TRUE)
            throw std::runtime_error(name + ": the encoder refused the quality");
    }
    // Opus always codes at 48 kHz; its header keeps the rate the audio came at, for players
    // and decoders that convert back.
    if (subtype == SF_FORMAT_OPUS)
    {
        int originalRate = (int)std::lround(sampleRate);
        sf_command(file, SFC_SET_ORIGINAL_SAMPLERATE, &originalRate, sizeof(originalRate));
    }
}

SoundFileWriter::~SoundFileWriter()
{
    if (file != nullptr)
        sf_close(file);
}

// An errno recorded by the sink says more than libsndfile's text, so it comes first.
void SoundFileWriter::fail(const std::string& what)
{
    const std::string reason = sink.error != 0 ? std::strerror(sink.error) : what;
    throw std::runtime_error("cannot write " + name + ": " + reason);
}

void SoundFileWriter::write(const float* const* channels, int numFrames, float gain)
{
    // Zero frames are ignored here, so only close() flushes the resampler.
    if (numFrames <= 0)
        return;
    interleaved.resize((size_t)numFrames * (size_t)numChannels);
    for (int i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            interleaved[(size_t)(i * numChannels + ch)] = channels[ch][i] * gain;
    encode(interleaved.data(), numFrames);
}

void SoundFileWriter::encode(float* frames, int numFrames)
{
    if (resampler == nullptr)
    {
        writeFrames(frames, numFrames);
        return;
    }
    // No frames: the end, and the resampler gives what it holds back.
    const auto write = [this](float* converted, int n) { writeFrames(converted, n); };
    if (const char* error = resampler->process(frames, numFrames, write))
        fail(std::string("resampling failed: ") + error);
}

void SoundFileWriter::writeFrames(float* frames, int numFrames)
{
    // The peak is measured before clamping, so it reports overs the file cannot hold.
    for (size_t i = 0; i < (size_t)numFrames * (size_t)numChannels; ++i)
        peak = std::max(peak, std::abs(frames[i]));
    // Only lossy formats are clamped here; integer formats clip through SFC_SET_CLIPPING, and
    // float keeps its overs.
    if (clamp)
        for (size_t i = 0; i < (size_t)numFrames * (size_t)numChannels; ++i)
            frames[i] = std::clamp(frames[i], -1.0f, 1.0f);
    // A short count, or an error the sink recorded, fails the write.
    if (sf_writef_float(file, frames, numFrames) != numFrames || sink.error != 0)
        fail(sf_strerror(file));
}

void SoundFileWriter::close()
{
    // The frames the resampler held back are written before the file is finished.
    if (resampler != nullptr)
        encode(nullptr, 0);
    // file is cleared first, so the destructor does not close it again when this throws.
    SNDFILE* f = file;
    file = nullptr;
    const int status = sf_close(f);
    if (status != 0 || sink.error != 0)
        fail(sf_error_number(status));
    // Ogg pages are final only after sf_close, so their serial numbers are rewritten then; with no
    // descriptor there is nothing to rewrite.
    if (ogg && sink.fd >= 0)
        if (const int error = fixOggSerialNumber(sink.fd, sink.length); error != 0)
            throw std::runtime_error("cannot write " + name + ": " + std::strerror(error));
}

// Decodes the whole file in blocks of 8192 frames and returns the largest absolute sample over all
// channels; a damaged file gives the peak of what came before the damage.
float decodedPeak(const std::string& path)
{
    SoundFileReader reader(path);
    const int n = reader.getNumChannels();
    std::vector<std::vector<float>> buffers((size_t)n, std::vector<float>(8192));
    std::vector<float*> channels;
    for (auto& b : buffers)
        channels.push_back(b.data());
    float peak = 0.0f;
    for (int got; (got = reader.read(channels.data(), 8192)) > 0;)
        for (const auto& b : buffers)
            for (int i = 0; i < got; ++i)
                peak = std::max(peak, std::abs(b[(size_t)i]));
    return peak;
}
