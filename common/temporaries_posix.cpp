#include "common/temporaries.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "common/system_posix.h"

namespace {

// The file being written, removed if the tool is interrupted, in a fixed
// place that the signal handler finds ready: it may only do what is safe
// at any point of the program (unlink).
char pendingtemp[4096];
volatile sig_atomic_t pendingset = 0;  // whether pendingtemp holds one

// While a file is made and noted, an interruption waits for the note: the
// handler finds making set, leaves its signal in heldsignal and returns,
// and the maker raises that signal again once the note is whole. Two
// stores where holding the signals back would cost two calls to the system
// a file.
volatile sig_atomic_t making = 0;
volatile sig_atomic_t heldsignal = 0;

// Notes path for the handlers; called while making is set, so that a
// handler never reads it half written.
void notepending(const char *path)
{
    std::size_t length = std::strlen(path);
    if (length < sizeof pendingtemp) {
        std::memcpy(pendingtemp, path, length + 1);
        pendingset = 1;
    }
}

// Makes a new file at path for binary writing where nothing is yet, never
// through a link, and notes it for the handlers in one step: an
// interruption between the two would leave the file. The name fails if
// anything is there (O_EXCL), a link or a dangling link too. A file made
// for everyone gets what fopen gives, and fopen, unlike a stream over a
// descriptor, asks the system nothing more; a private one is the owner's
// alone (0600) from the start.
fileptr makenoted(const std::string &path, bool owneronly)
{
    making = 1;
    FILE *stream = nullptr;
    int fd = -1;
    if (owneronly)
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    else
        stream = std::fopen(path.c_str(), "wbxe");
    int error = errno;
    if (stream || fd >= 0)
        notepending(path.c_str());
    // The note is whole before the handlers may read it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    making = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (heldsignal)
        raise(heldsignal);
    errno = error;
    if (fd < 0)
        return fileptr(stream);
    // Where no stream can be made the file goes again, and its note with it.
    fileptr made = streamof(fd, "wb");
    if (!made) {
        error = errno;
        unlink(path.c_str());
        forgettemp(path);
        errno = error;
    }
    return made;
}

// Six characters a temporary file's name has of its own: from a number that
// differs from process to process and from one name to the next.
void uniquepart(std::string &name)
{
    static std::uint64_t state = 0;
    if (state == 0) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        state = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ 0x9e3779b97f4a7c15ULL;
    }
    // splitmix64: each step gives a well spread number.
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t number = state;
    number = (number ^ (number >> 30)) * 0xbf58476d1ce4e5b9ULL;
    number = (number ^ (number >> 27)) * 0x94d049bb133111ebULL;
    number ^= number >> 31;
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = name.size() - 6; i < name.size(); ++i, number /= 62)
        name[i] = letters[number % 62];
}

}  // namespace

bool removepending(int sig)
{
    if (making) {
        heldsignal = sig;
        return false;
    }
    if (pendingset)
        unlink(pendingtemp);
    return true;
}

fileptr createnew(const std::string &path) { return makenoted(path, false); }

fileptr createtemp(const std::string &target, std::string &temppath, bool keepmode)
{
    std::string name = temppattern(target);
    fileptr stream;
    // A name that is taken is tried again with other characters, as mkstemp
    // would. A file that replaces another is private until it has the old
    // one's bits; a new one gets what fopen gives.
    for (unsigned attempt = 0; attempt < 1000 && !stream; ++attempt) {
        uniquepart(name);
        stream = makenoted(name, keepmode);
        if (!stream && errno != EEXIST)
            return stream;
    }
    if (!stream)
        return stream;
    // A file that replaces another keeps its permission bits, and its owner
    // and group where the system allows that (when root replaces a user's
    // file); where there is none, it gets what fopen would give.
    if (keepmode) {
        int fd = fileno(stream.get());
        struct stat old;
        if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            if (fchown(fd, old.st_uid, old.st_gid) != 0) {
                // Not allowed: the file is the writer's own, as a new file would be.
            }
            fchmod(fd, old.st_mode & 0777);
        } else {
            mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, 0666 & ~mask);
        }
    }
    temppath = name;
    return stream;
}

void forgettemp(const std::string &temppath)
{
    // One store, which a handler sees whole: no signal need be held.
    if (pendingset && temppath == pendingtemp)
        pendingset = 0;
}

bool replacefile(const std::string &temp, const std::string &target, bool durable)
{
    if (std::rename(temp.c_str(), target.c_str()) != 0)
        return false;
    if (!durable)
        return true;
    // The new name lasts a power loss once the directory that holds it is on
    // the disk too. The file is in place whatever that gives: a file system
    // that cannot sync a directory offers no other way.
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

fileptr createscratch()
{
    const char *tmpdir = std::getenv("TMPDIR");
    std::string name = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/megtools-XXXXXX";
    int fd;
    {
        // Gone before an interruption could leave it.
        signalsheld held;
        fd = mkstemp(&name[0]);
        if (fd >= 0)
            unlink(name.c_str());
    }
    if (fd < 0)
        return fileptr();
    return streamof(fd, "w+b");
}

bool holdstandardinput()
{
    struct stat info;
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode))
        return true;
    fileptr copy = createscratch();
    if (!copy)
        return false;
    std::vector<char> block(256 * 1024);
    for (;;) {
        ssize_t got = read(STDIN_FILENO, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (std::fwrite(block.data(), 1, static_cast<std::size_t>(got), copy.get()) != static_cast<std::size_t>(got))
            return false;
    }
    return std::fflush(copy.get()) == 0 && dup2(fileno(copy.get()), STDIN_FILENO) == STDIN_FILENO;
}

void findunfinished(const std::string &dir, const std::string &name,
                    const std::function<void(const std::string &filename)> &found)
{
    DIR *listing = opendir(dir.empty() ? "." : dir.c_str());
    if (!listing)
        return;
    while (const struct dirent *item = readdir(listing))
        if (isunfinishedof(item->d_name, name))
            found(item->d_name);
    closedir(listing);
}

