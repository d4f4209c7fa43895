#include "common/temporaries.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/system_posix.h"

namespace {

// The file being written, removed if the tool is interrupted, in a fixed
// place that the signal handler finds ready: it may only do what is safe
// at any point of the program (unlink).
char pendingtemp[4096];
volatile sig_atomic_t pendingset = 0;  // whether pendingtemp holds one

// Notes path for the handlers; called with the signals held, so that a
// handler never reads it half written.
void notepending(const char *path)
{
    std::size_t length = std::strlen(path);
    if (length < sizeof pendingtemp) {
        std::memcpy(pendingtemp, path, length + 1);
        pendingset = 1;
    }
}

// A stream over fd, the file at path just made and noted for the handlers;
// where none can be made the file goes again, and the note with it.
fileptr pendingstream(int fd, const std::string &path)
{
    fileptr stream = streamof(fd, "wb");
    if (!stream) {
        unlink(path.c_str());
        forgettemp(path);
    }
    return stream;
}

}  // namespace

void removepending()
{
    if (pendingset)
        unlink(pendingtemp);
}

fileptr createnew(const std::string &path)
{
    int fd;
    {
        // Made and noted for the handlers in one step, as a temporary file.
        signalsheld held;
        // O_EXCL fails on any name that exists, a link or a dangling link too.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            notepending(path.c_str());
    }
    if (fd < 0)
        return fileptr();
    return pendingstream(fd, path);
}

fileptr createtemp(const std::string &target, std::string &temppath, bool keepmode)
{
    std::string name = temppattern(target);
    int fd;
    {
        // Made and noted for the handlers in one step: an interruption
        // between the two would leave the file.
        signalsheld held;
        fd = mkstemp(&name[0]);
        if (fd >= 0)
            notepending(name.c_str());
    }
    if (fd < 0)
        return fileptr();
    // mkstemp makes the file 0600. A file that replaces another keeps its
    // permission bits, and its owner and group where the system allows that
    // (when root replaces a user's file); a new one gets what fopen would give.
    struct stat old;
    if (keepmode && stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed: the file is the writer's own, as a new file would be.
        }
        fchmod(fd, old.st_mode & 0777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    fileptr stream = pendingstream(fd, name);
    if (stream)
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

