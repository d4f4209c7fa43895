#include "platform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// Archives past 2 GiB need 64-bit file positions (_FILE_OFFSET_BITS=64 on
// systems where off_t is 32 bits by default).
static_assert(sizeof(off_t) >= 8, "off_t must hold 64-bit file positions");

const char pathseparator = '/';

bool makedir(const std::string &path) { return mkdir(path.c_str(), 0777) == 0; }

fileptr openregular(const std::string &path, std::uint64_t &size, bool &notregular)
{
    notregular = false;
    // O_NONBLOCK: opening a FIFO does not wait for a writer, and what is not
    // a regular file is closed again unread.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fileptr();
    struct stat info;
    FILE *stream = nullptr;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        notregular = true;
    // Reading waits again where it must (none of the other status flags
    // was set).
    else if (fcntl(fd, F_SETFL, 0) == 0)
        stream = fdopen(fd, "rb");
    if (!stream) {
        close(fd);
        return fileptr();
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fileptr(stream);
}

fileptr createnew(const std::string &path)
{
    // O_EXCL fails on any name that exists, a link or a dangling link too.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fileptr();
    FILE *stream = fdopen(fd, "wb");
    if (!stream)
        close(fd);
    return fileptr(stream);
}

namespace {

fileid idof(const struct stat &info)
{
    fileid id;
    id.volume = static_cast<std::uint64_t>(info.st_dev);
    id.index = static_cast<std::uint64_t>(info.st_ino);
    return id;
}

}  // namespace

bool streamid(FILE *stream, fileid &id)
{
    struct stat info;
    if (fstat(fileno(stream), &info) != 0)
        return false;
    id = idof(info);
    return true;
}

pathkind openexisting(const std::string &path, fileid &id, fileptr &file)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return pathkind::other;
    if (S_ISDIR(info.st_mode))
        return pathkind::directory;
    if (!S_ISREG(info.st_mode))
        return pathkind::other;
    id = idof(info);
    // O_NONBLOCK so that a FIFO put in its place meanwhile is not waited on;
    // it changes nothing for a regular file.
    int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        FILE *stream = nullptr;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && idof(info) == id)
            stream = fdopen(fd, "wb");
        if (!stream)
            close(fd);
        file.reset(stream);
    }
    return pathkind::regular;
}

bool emptyfile(FILE *stream) { return std::fflush(stream) == 0 && ftruncate(fileno(stream), 0) == 0; }

bool streamsize(FILE *stream, std::uint64_t &size)
{
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool streamtell(FILE *stream, std::uint64_t &position)
{
    off_t at = ftello(stream);
    if (at < 0)
        return false;
    position = static_cast<std::uint64_t>(at);
    return true;
}

bool streamseek(FILE *stream, std::uint64_t position)
{
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

fileptr createtemp(const std::string &target, std::string &temppath)
{
    std::string name = tempstem(target) + ".XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0)
        return fileptr();
    // mkstemp makes the file 0600; give it the mode a plain fopen would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE *stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        unlink(name.c_str());
        return fileptr();
    }
    temppath = name;
    return fileptr(stream);
}

bool replacefile(const std::string &temp, const std::string &target)
{
    return std::rename(temp.c_str(), target.c_str()) == 0;
}

bool isdevicename(const std::string &) { return false; }

const char *systemnameproblem(const std::string &name)
{
    // NAME_MAX of the usual file systems.
    if (name.size() > 255)
        return "the name is longer than a file name may be";
    return nullptr;
}

void binarystdout() {}

// Terminals and files alike take the bytes as they are.
std::string fromconsoleinput(const std::string &word) { return word; }
bool writeconsoleline(const std::string &) { return false; }

void pausekey()
{
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    // Without a terminal there is nobody to press a key: piped input never hangs.
    if (isatty(STDIN_FILENO)) {
        struct termios saved;
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            struct termios raw = saved;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            char key;
            ssize_t got;
            do
                got = read(STDIN_FILENO, &key, 1);
            while (got < 0 && errno == EINTR);
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        }
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
