/*
 * Writes output files so that a destination only ever receives a complete file. Data goes to a
 * temporary created with mkostemp, and commit() either renames it over a regular destination or
 * copies it into a device, FIFO or standard output. A process-wide registry guarded by one mutex
 * lists the temporaries that exist. Creation, commit and discard change it under that mutex, and
 * the interrupt thread takes the same mutex for good before unlinking every listed path. The first
 * temporary created in a folder triggers a sweep for those left by dead processes, recognised by
 * their name, a writer that no longer runs, and a lock nobody holds.
 */
#include "OutputFile.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <libgen.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
/** Temporaries that exist right now. Creating, committing and removing one all happen under
    the lock, so an interrupt sees each file either as a temporary or as finished. */
struct Temporaries
{
    // Once the interrupt thread takes it, it is never released, which halts every other thread at
    // its next creation, commit or discard.
    std::mutex lock;
    std::set<std::string> paths;
    // Folders this process has swept already, so each is scanned at most once.
    std::set<std::string> sweptFolders;
};

Temporaries& temporaries()
{
    static Temporaries t;
    return t;
}

std::string systemError(const std::string& what, const std::string& path, int error)
{
    return what + " " + (path == OutputFile::kStandardOutput ? "stdout" : path) + ": " +
           std::strerror(error);
}

// dirname and basename may modify their argument, so each works on a copy; dirname of a bare name
// gives ".".
std::string parentOf(const std::string& path)
{
    std::string copy = path;
    return dirname(copy.data());
}

std::string baseOf(const std::string& path)
{
    std::string copy = path;
    return basename(copy.data());
}

mode_t fileMode()
{
    // umask can only be read by setting it, so it is set to 0 and restored at once, a single time
    // per process. With umask 022 the mode is 0644, what an ordinary create would give.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return (mode_t)(0666 & ~mask);
    }();
    return mode;
}

void createDirectories(const std::string& dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
    {
        if (!S_ISDIR(st.st_mode))
            throw std::runtime_error(dir + " is not a directory");
        return;
    }
    // Parents are created first, and the recursion stops at "/" or ".", where dirname ends. EEXIST
    // is tolerated for a folder created by someone else in between.
    if (dir != "/" && dir != ".")
        createDirectories(parentOf(dir));
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        throw std::runtime_error(systemError("cannot create directory", dir, errno));
}

/** The writing process's id in a temporary's name: ".NAME.xqzev-PID-XXXXXX" beside the
    destination, "xqzev-render-PID-XXXXXX" in TMPDIR. 0 for any other name. */
pid_t writerOf(const std::string& name)
{
    // ".song.wav.xqzev-1234-a1B2c3" gives rest "1234-a1B2c3", with its dash at 4 and its length 4
    // + 7, so 1234 is returned.
    std::string rest;
    if (name.rfind("xqzev-render-", 0) == 0)
        rest = name.substr(13);
    else if (const auto mark = name.rfind(".xqzev-");
             name[0] == '.' && mark != std::string::npos && mark > 0)
        rest = name.substr(mark + 7);
    const auto dash = rest.find('-');
    // At most nine digits, so stol stays within pid_t, then a dash and exactly the six characters
    // that replaced XXXXXX.
    if (dash == std::string::npos || dash == 0 || dash > 9 || rest.size() != dash + 7)
        return 0;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i == dash ? rest[i] != '-'
                      : !(i < dash ? std::isdigit((unsigned char)rest[i])
                                   : std::isalnum((unsigned char)rest[i])))
            return 0;
    return (pid_t)std::stol(rest.substr(0, dash));
}

/** True while pid runs: a zombie, killed but not yet reaped, has let go of its files. */
bool isRunning(pid_t pid)
{
    // ESRCH means no such process; EPERM, a process of another user, counts as running.
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Without a readable /proc entry the process is taken as running, and its files are kept.
    if (!std::getline(stat, line))
        return true;
    const auto end = line.rfind(')'); // the command name may hold spaces and brackets
    // The state letter comes one space after the last closing bracket.
    return end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'Z';
}

/** Removes the temporaries a killed render (SIGKILL, a crash, a power cut) left in folder:
    ours by their name, their writer gone, and no process holding their lock. */
void removeStaleTemporaries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        const pid_t writer = writerOf(name);
        // This process and writers still running are skipped, so a render in progress keeps its
        // temporaries.
        if (writer <= 0 || writer == getpid() || isRunning(writer))
            continue;
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW refuses a symbolic link of that name, and O_NONBLOCK keeps a FIFO of that
        // name from blocking the open.
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The file is removed only when it is regular, its lock is taken at once, and the name
        // still leads to the inode and device that were opened. A file replaced between open and
        // unlink is therefore left alone.
        struct stat opened, named;
        // Locked: written by a process of another machine sharing the folder.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            unlink(path.c_str());
        close(fd);
    }
    closedir(dir);
}

void syncDirectory(const std::string& dir)
{
    // Syncing the folder makes the rename durable, not only the file's data.
    const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0)
    {
        fsync(d); // best effort: some file systems refuse it for directories
        close(d);
    }
}
} // namespace

// A destination that does not exist yet passes; the constructor creates its folders, and commit
// creates the file.
void OutputFile::checkDestination(const std::string& destination)
{
    if (destination == kStandardOutput)
        return;
    struct stat st;
    if (stat(destination.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        throw std::runtime_error(destination + " is a directory");
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
        throw std::runtime_error(destination + " is not a regular file, device or FIFO");
}

OutputFile::OutputFile(const std::string& dest) : destination(dest)
{
    checkDestination(destination);
    struct stat st;
    // Standard output and existing devices or FIFOs, the only non-regular kinds checkDestination
    // lets through, are written in place at commit.
    inPlace = destination == kStandardOutput ||
              (stat(destination.c_str(), &st) == 0 && !S_ISREG(st.st_mode));

    std::string folder;
    std::string pattern;
    if (inPlace)
    {
        // An empty TMPDIR counts as unset.
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        pattern = folder + "/xqzev-render-" + std::to_string(getpid()) + "-XXXXXX";
    }
    else
    {
        folder = parentOf(destination);
        createDirectories(folder);
        // The temporary sits beside the destination, so the final rename stays within one file
        // system.
        pattern =
            folder + "/." + baseOf(destination) + ".xqzev-" + std::to_string(getpid()) + "-XXXXXX";
    }

    std::lock_guard<std::mutex> guard(temporaries().lock);
    // The sweep runs under the lock and before this process's own temporary exists in the folder.
    if (temporaries().sweptFolders.insert(folder).second)
        removeStaleTemporaries(folder);
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(systemError("cannot create a file in", folder, errno));
    // Held until the file is closed: a sweep from elsewhere leaves it alone.
    flock(fd, LOCK_EX | LOCK_NB);
    tempPath = pattern;
    temporaries().paths.insert(tempPath);
    // mkostemp creates files 0600; this gives the mode of an ordinary create, which the rename
    // carries to the destination.
    fchmod(fd, fileMode());
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::discard()
{
    // Under the lock, so the interrupt thread never unlinks a path in the middle of this. A second
    // call does nothing, since fd and tempPath are reset.
    std::lock_guard<std::mutex> guard(temporaries().lock);
    if (fd >= 0)
        close(fd);
    fd = -1;
    if (!tempPath.empty())
    {
        unlink(tempPath.c_str());
        temporaries().paths.erase(tempPath);
        tempPath.clear();
    }
}

void OutputFile::writeAll(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so it is reported as ENOSPC.
        if (n <= 0)
            throw std::runtime_error(systemError("cannot write", destination, n < 0 ? errno : ENOSPC));
        p += n;
        size -= (size_t)n;
    }
}

void OutputFile::write(const std::string& destination, const void* data, size_t size)
{
    // If writeAll or commit throws, the destructor removes the temporary.
    OutputFile file(destination);
    file.writeAll(data, size);
    file.commit();
}

void OutputFile::commit()
{
    // The data reaches the disk before anything is renamed or copied; on failure the temporary
    // goes.
    if (fsync(fd) != 0)
    {
        const int error = errno;
        discard();
        throw std::runtime_error(systemError("cannot write", destination, error));
    }

    if (inPlace)
    {
        // Standard output is duplicated, so closing target leaves descriptor 1 open.
        const int target = destination == kStandardOutput
                               ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                               : open(destination.c_str(), O_WRONLY | O_CLOEXEC);
        if (target < 0)
        {
            const int error = errno;
            discard();
            throw std::runtime_error(systemError("cannot open", destination, error));
        }
        int error = 0;
        // pread at an explicit offset reads the temporary from its start, even though the writes
        // left its file position at the end.
        char chunk[1 << 16];
        off_t offset = 0;
        for (;;)
        {
            const ssize_t got = pread(fd, chunk, sizeof(chunk), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                error = errno;
                break;
            }
            if (got == 0)
                break;
            offset += got;
            // Completes partial writes to the pipe or device, taking a write of 0 as ENOSPC.
            for (ssize_t done = 0; done < got && error == 0;)
            {
                const ssize_t put = ::write(target, chunk + done, (size_t)(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    error = put < 0 ? errno : ENOSPC;
                else
                    done += put;
            }
            if (error != 0)
                break;
        }
        // A failed close is reported only when nothing failed before it.
        if (close(target) != 0 && error == 0)
            error = errno;
        discard();
        if (error != 0)
            throw std::runtime_error(systemError("cannot write", destination, error));
        return;
    }

    {
        // Closing, renaming and leaving the registry all happen under the lock. An interrupt
        // therefore either unlinks the temporary before the rename, or finds it already listed no
        // more and leaves the finished destination.
        std::lock_guard<std::mutex> guard(temporaries().lock);
        int error = close(fd) != 0 ? errno : 0;
        fd = -1;
        if (error == 0 && rename(tempPath.c_str(), destination.c_str()) != 0)
            error = errno;
        if (error != 0)
        {
            // A failed close or rename removes the temporary, and the destination keeps whatever
            // it held before.
            unlink(tempPath.c_str());
            temporaries().paths.erase(tempPath);
            tempPath.clear();
            throw std::runtime_error(systemError("cannot write", destination, error));
        }
        temporaries().paths.erase(tempPath);
        tempPath.clear();
    }
    syncDirectory(parentOf(destination));
}

void OutputFile::removeTemporariesOnInterrupt()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before other threads start, so they inherit the mask and only the sigwait below
    // receives these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A reader that goes away, or a file past the size limit (ulimit -f), is a write error that
    // cleans up, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    std::thread([signals] {
        int sig = 0;
        // sigwait returns nonzero only on error, and is then simply called again.
        while (sigwait(&signals, &sig) != 0)
        {
        }
        // Held until exit: no temporary can be created or renamed into place any more.
        temporaries().lock.lock();
        for (const auto& path : temporaries().paths)
            unlink(path.c_str());
        static const char message[] = "\nxqzev-render: interrupted; nothing partial was left\n";
        [[maybe_unused]] const auto n = ::write(STDERR_FILENO, message, sizeof(message) - 1);
        // SIGINT (2) exits with 130 and SIGTERM (15) with 143; _exit ends the process without
        // running static destructors or atexit handlers.
        _exit(128 + sig);
    }).detach();
}
