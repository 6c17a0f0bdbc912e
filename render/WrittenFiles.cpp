/*
 * Keeps, in each folder, a list of the file names written there. record splits a path into folder
 * and name, opens that folder's record file and appends the name under an exclusive flock if it is
 * not already listed. readFolder reads the same file under a shared lock and returns its names as
 * a set. Both find the file through recordIn and parse it through namesIn, which skips empty
 * lines.
 */
#include "WrittenFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace
{
std::string recordIn(const std::string& folder)
{
    // "out/" and "out" both give "out/.xqzev-written"; an empty folder gives the bare record name,
    // which lies in the working folder.
    return folder.empty() || folder.back() == '/' ? folder + WrittenFiles::kRecordName
                                                  : folder + "/" + WrittenFiles::kRecordName;
}

std::string readAll(int fd)
{
    std::string text;
    char chunk[4096];
    for (;;)
    {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        // A read interrupted by a signal is retried; an error or end of file returns what was read
        // so far.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(chunk, (size_t)got);
    }
}

std::set<std::string> namesIn(const std::string& text)
{
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            names.insert(line);
    return names;
}
} // namespace

void WrittenFiles::record(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // "a/b.wav" gives folder "a/" and name "b.wav"; a bare name uses "."; a trailing slash leaves
    // an empty name.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A newline would split the name into two records when namesIn reads it back.
    if (name.empty() || name.find('\n') != std::string::npos)
        return;
    const int fd = ::open(recordIn(folder).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Several jobs, threads or workers may finish files in one folder at once.
    flock(fd, LOCK_EX);
    // Reading starts at offset 0, because O_APPEND only moves writes to the end. Checking and
    // appending under the same exclusive lock keeps a name from being listed twice when writers
    // race.
    if (namesIn(readAll(fd)).count(name) == 0)
    {
        const std::string line = name + "\n";
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    }
    ::close(fd); // and the lock with it
}

std::set<std::string> WrittenFiles::readFolder(const std::string& folder)
{
    const int fd = ::open(recordIn(folder).c_str(), O_RDONLY | O_CLOEXEC);
    // A folder with no record gives no names.
    if (fd < 0)
        return {};
    flock(fd, LOCK_SH);
    const auto names = namesIn(readAll(fd));
    ::close(fd);
    return names;
}
