/*
 * Decodes an MP3 through libmpg123, reading either a file descriptor or bytes already in memory
 * through reader callbacks that libmpg123 calls with the Source as their handle. The constructor
 * looks at the first 64 KiB for a gapless header. It then fixes the output to 32-bit float at the
 * stream's own rate and channels, and scans every frame so the length is exact. The length hinted
 * before the scan becomes the promised length only when it exceeds the scanned one by more than
 * two frames. read() and rewind() then pull decoded samples and seek back, and every failure is
 * raised through fail() as one line naming the path.
 */
#include "Mp3Decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <stdexcept>
#include <unistd.h>

namespace
{
/** Whether the stream's first frame is a gapless header (Xing, Info or VBRI), which holds the
    exact length. An ID3v2 tag before it is skipped. */
bool hasLengthHeader(const unsigned char* data, size_t size)
{
    // Bytes 6 to 9 of an ID3v2 header carry the tag size in seven bits each, and flag 0x10 in byte
    // 5 marks a 10-byte footer. Sizes 0, 0, 2, 1 give 2 × 128 + 1 = 257, so the search starts at
    // 10 + 257 = 267. A tag running past the bytes read leaves the loop nothing to search, and the
    // answer is false.
    size_t start = 0;
    if (size >= 10 && std::memcmp(data, "ID3", 3) == 0)
    {
        const size_t tagSize = ((size_t)(data[6] & 0x7f) << 21) | ((size_t)(data[7] & 0x7f) << 14) |
                               ((size_t)(data[8] & 0x7f) << 7) | (size_t)(data[9] & 0x7f);
        start = 10 + tagSize + ((data[5] & 0x10) != 0 ? 10 : 0);
    }
    for (size_t i = start; i + 1 < size; ++i)
        if (data[i] == 0xff && (data[i + 1] & 0xe0) == 0xe0) // the first frame's sync
        {
            // The header sits after the side information, 36 bytes in at most.
            const size_t end = std::min(size, i + 40);
            // Only the first sync is examined: whether a magic word follows it within 40 bytes
            // settles the answer either way.
            for (size_t j = i + 4; j + 4 <= end; ++j)
                for (const char* magic : {"Xing", "Info", "VBRI"})
                    if (std::memcmp(data + j, magic, 4) == 0)
                        return true;
            return false;
        }
    return false;
}

struct SourceIo
{
    static mpg123_ssize_t read(void* user, void* to, size_t count);
    static off_t seek(void* user, off_t offset, int whence);
};
} // namespace

// The state SourceIo works on: bytes is used when non-null, otherwise fd, and position counts only
// within the bytes in memory.
struct Mp3Decoder::Source
{
    int fd = -1;                              // a file
    const std::vector<char>* bytes = nullptr; // or bytes in memory
    int64_t position = 0;

    ~Source()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void Mp3Decoder::Closer::operator()(mpg123_handle* h) const
{
    mpg123_close(h);
    mpg123_delete(h);
}

Mp3Decoder::Mp3Decoder(const std::string& p, const std::vector<char>* bytes)
    : path(p), source(std::make_unique<Source>())
{
    source->bytes = bytes;
    if (bytes == nullptr)
    {
        // Opened here rather than by libmpg123, so that every read goes through SourceIo;
        // O_CLOEXEC keeps the descriptor out of child processes.
        source->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (source->fd < 0)
            throw std::runtime_error(path + ": " + std::strerror(errno));
    }

    // The first bytes tell whether a gapless header promises a length.
    std::vector<unsigned char> head(64 * 1024);
    size_t headSize = 0;
    if (bytes != nullptr)
    {
        headSize = std::min(head.size(), bytes->size());
        std::memcpy(head.data(), bytes->data(), headSize);
    }
    else
    {
        // pread at offset 0 leaves the descriptor's position where libmpg123 will start; a failed
        // or empty read leaves headSize 0, and so no promise.
        const ssize_t got = ::pread(source->fd, head.data(), head.size(), 0);
        headSize = got > 0 ? (size_t)got : 0;
    }
    const bool promises = hasLengthHeader(head.data(), headSize);

    int error = MPG123_OK;
    handle.reset(mpg123_new(nullptr, &error));
    if (handle == nullptr)
        throw std::runtime_error(path + ": " + mpg123_plain_strerror(error));
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET,
                 0.0);
    // Clears every output format, then allows only 32-bit float, mono or stereo, at each rate
    // libmpg123 supports. The decoder therefore keeps the stream's rate and channel count, and
    // read() can treat its buffer as floats.
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates(&rates, &numRates);
    for (size_t i = 0; i < numRates; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // No cleanup callback is given: the Source is owned by this object, not by libmpg123.
    mpg123_replace_reader_handle(handle.get(), SourceIo::read, SourceIo::seek, nullptr);

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open_handle(handle.get(), source.get()) != MPG123_OK ||
        mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK)
        fail("not an MP3 stream we can decode");
    // Before the scan the length comes from the first frame's header or an estimate; after
    // mpg123_scan it is counted from every frame.
    const off_t hinted = mpg123_length(handle.get());
    if (mpg123_scan(handle.get()) != MPG123_OK)
        fail("cannot scan its frames");
    const off_t scanned = mpg123_length(handle.get());
    if (scanned < 0)
        fail("cannot tell its length");
    numChannels = channels;
    sampleRate = (double)rate;
    frames = scanned;
    // A header a frame or two off (padding, the decoder's delay) promises nothing missing.
    const int64_t slack = 2 * 1152;
    promisedFrames = promises && hinted > scanned + slack ? (int64_t)hinted : frames;
}

Mp3Decoder::~Mp3Decoder() = default;

void Mp3Decoder::fail(const std::string& what) const
{
    // An empty or missing reason from libmpg123 adds no bracketed part to the message.
    const char* reason = handle != nullptr ? mpg123_strerror(handle.get()) : "";
    throw std::runtime_error(path + ": " + what +
                             (reason != nullptr && *reason != '\0' ? " (" + std::string(reason) + ")"
                                                                   : std::string()));
}

int Mp3Decoder::read(float* interleaved, int numFrames)
{
    const size_t frameBytes = sizeof(float) * (size_t)numChannels;
    auto* to = reinterpret_cast<unsigned char*>(interleaved);
    size_t filled = 0;
    const size_t wanted = frameBytes * (size_t)numFrames;
    // mpg123_read may return fewer bytes than asked, so it is called until the buffer is full or
    // the stream is done; the division below counts whole frames only.
    while (filled < wanted)
    {
        size_t done = 0;
        const int status = mpg123_read(handle.get(), to + filled, wanted - filled, &done);
        filled += done;
        if (status == MPG123_DONE)
            break;
        // A format change is accepted only when rate and channel count stay the same, since
        // callers sized everything from the first format.
        if (status == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(handle.get(), &rate, &channels, &encoding);
            if (channels != numChannels || (double)rate != sampleRate)
                fail("its format changes in the middle");
            continue;
        }
        if (status != MPG123_OK)
            fail("decoding failed");
    }
    return (int)(filled / frameBytes);
}

void Mp3Decoder::rewind()
{
    // Seeking to sample 0 goes back through SourceIo::seek, so both file and memory sources can be
    // read a second time.
    if (mpg123_seek(handle.get(), 0, SEEK_SET) < 0)
        fail("cannot read it a second time");
}

mpg123_ssize_t SourceIo::read(void* user, void* to, size_t count)
{
    auto& s = *static_cast<Mp3Decoder::Source*>(user);
    if (s.bytes != nullptr)
    {
        // Returns 0 once the bytes are used up, which libmpg123 takes as the end; position cannot
        // pass the size because seek refuses offsets beyond it.
        const size_t left = s.bytes->size() - (size_t)s.position;
        const size_t n = std::min(count, left);
        std::memcpy(to, s.bytes->data() + s.position, n);
        s.position += (int64_t)n;
        return (mpg123_ssize_t)n;
    }
    for (;;)
    {
        // Retries only on EINTR; any other error returns -1 with errno set.
        const ssize_t got = ::read(s.fd, to, count);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

off_t SourceIo::seek(void* user, off_t offset, int whence)
{
    auto& s = *static_cast<Mp3Decoder::Source*>(user);
    if (s.bytes != nullptr)
    {
        const int64_t size = (int64_t)s.bytes->size();
        // Positions from 0 up to the size are allowed; a refused seek returns -1 and leaves
        // position unchanged.
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position : size;
        if (base + offset < 0 || base + offset > size)
            return -1;
        s.position = base + offset;
        return (off_t)s.position;
    }
    return ::lseek(s.fd, offset, whence);
}
