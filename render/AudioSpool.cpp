/*
 * Spools blocks of multi-channel float audio into an anonymous temporary file under TMPDIR, or
 * /tmp if TMPDIR is unset or empty. Each append writes one record: a tag and frame count, then
 * each channel's samples in turn. Replay scans every record from the start with pread and passes
 * those whose tag matches to the callback. Replay reads the descriptor directly, so records still
 * in the stdio buffer stay unseen until flush. Failures throw runtime_error carrying the errno
 * text.
 */
#include "AudioSpool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace
{
std::string temporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return dir == nullptr || *dir == '\0' ? "/tmp" : dir;
}

int openUnnamedTemporary(const std::string& dir)
{
    const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only these errno values fall back to a named file; any other failure returns -1 as is.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // File systems without O_TMPFILE: a named file, unlinked at once.
    std::string name = dir + "/.xqzev-spool-XXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        unlink(name.c_str());
    return named;
}

struct Header
{
    int tag;
    int numFrames;
};
} // namespace

AudioSpool::AudioSpool(int channels, const std::string& nameForMessages)
    : numChannels(channels), name(nameForMessages), folder(temporaryFolder())
{
    const int fd = openUnnamedTemporary(folder);
    if (fd >= 0)
        file = fdopen(fd, "w+");
    if (file == nullptr)
    {
        // Saved because close can overwrite errno before fail formats the message.
        const int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        fail("cannot make");
    }
}

AudioSpool::~AudioSpool()
{
    if (file != nullptr)
        std::fclose(file);
}

void AudioSpool::fail(const char* what) const
{
    // An errno of zero, such as after a short fwrite that set none, is reported as EIO.
    throw std::runtime_error(name + ": " + what + " a temporary copy of the render in " + folder +
                             " (" + std::strerror(errno != 0 ? errno : EIO) + ")");
}

void AudioSpool::append(int tag, const float* const* channels, int numFrames)
{
    const Header header{tag, numFrames};
    // Cleared so that fail reports only this call's error.
    errno = 0;
    if (std::fwrite(&header, sizeof(header), 1, file) != 1)
        fail("cannot write");
    for (int ch = 0; ch < numChannels; ++ch)
        if (std::fwrite(channels[ch], sizeof(float), (size_t)numFrames, file) != (size_t)numFrames)
            fail("cannot write");
}

void AudioSpool::flush()
{
    errno = 0;
    if (std::fflush(file) != 0)
        fail("cannot write");
}

void AudioSpool::replay(int tag, const Block& block) const
{
    // Each replay reads at its own offsets: no shared file position.
    const int fd = fileno(file);
    const auto readAll = [fd](void* to, size_t size, off_t offset)
    {
        for (size_t done = 0; done < size;)
        {
            const ssize_t got =
                pread(fd, static_cast<char*>(to) + done, size - done, offset + (off_t)done);
            if (got < 0 && errno == EINTR)
                continue;
            // Returns the bytes read so far on end of file or on error; EINTR is retried above.
            if (got <= 0)
                return done;
            done += (size_t)got;
        }
        return size;
    };
    std::vector<float> samples;
    std::vector<const float*> channels((size_t)numChannels);
    for (off_t offset = 0;;)
    {
        Header header{};
        errno = 0;
        const size_t got = readAll(&header, sizeof(header), offset);
        // Zero bytes with no error at a record boundary is the clean end; a partial header fails.
        if (got == 0 && errno == 0)
            return;
        if (got != sizeof(header))
            fail("cannot read");
        offset += (off_t)sizeof(header);
        // With 2 channels and 256 frames this is 512 floats, and channel 1 starts at float 256.
        const size_t count = (size_t)header.numFrames * (size_t)numChannels;
        if (header.tag == tag)
        {
            samples.resize(count);
            if (readAll(samples.data(), count * sizeof(float), offset) != count * sizeof(float))
                fail("cannot read");
            for (int ch = 0; ch < numChannels; ++ch)
                channels[(size_t)ch] = samples.data() + (size_t)ch * (size_t)header.numFrames;
            // The pointers refer to the reused samples buffer and are valid only during this call.
            block(channels.data(), header.numFrames);
        }
        // Records with other tags are skipped without reading their samples.
        offset += (off_t)(count * sizeof(float));
    }
}
