#pragma once

#include <string>

/** One file being written. Nothing appears at the destination until commit() succeeds; on any
    failure, destruction or interrupt the temporary is removed.
    - A regular file (or none yet): written to a hidden temporary beside it, synced to disk and
      renamed over it, so readers never see a partial file. A temporary's name holds the
      writer's process id, and the writer holds a lock on it: the first file written into a
      folder removes those that a killed process left there.
    - A character device or FIFO (/dev/null, a pipe to another program): cannot be replaced, so
      the complete file is written into it at commit from a temporary in TMPDIR.
    - "-", standard output: written there at commit from a temporary in TMPDIR as well, so
      that what reads it never gets a partial file from a failed render.
    Anything else (a directory, socket, block device) is refused. Throws std::runtime_error with
    a one-line message. */
class OutputFile
{
public:
    static constexpr const char* kStandardOutput = "-";

    explicit OutputFile(const std::string& destination);
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /** Where the data goes until commit; the caller never closes it. */
    int getDescriptor() const { return fd; }
    const std::string& getDestination() const { return destination; }
    /** The file being written, to read back before commit. */
    const std::string& getTemporaryPath() const { return tempPath; }

    void commit();

    /** Writes all of data, or throws. */
    void writeAll(const void* data, size_t size);

    /** A whole file from bytes in memory, written as above. */
    static void write(const std::string& destination, const void* data, size_t size);

    /** Throws when the destination exists and cannot be written as described above. */
    static void checkDestination(const std::string& destination);

    /** Blocks SIGINT and SIGTERM in the calling thread (and the threads it starts later) and
        handles them on a thread of their own: every temporary is removed and the process exits
        with 130 or 143. Call once, first thing in main. */
    static void removeTemporariesOnInterrupt();

private:
    void discard();

    std::string destination;
    std::string tempPath;
    int fd = -1;
    bool inPlace = false; // device or FIFO: copied into at commit
};
