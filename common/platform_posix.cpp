#include "common/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// Archives past 2 GiB need 64-bit file positions (_FILE_OFFSET_BITS=64 on
// systems where off_t is 32 bits by default).
static_assert(sizeof(off_t) >= 8, "off_t must hold 64-bit file positions");

const char pathseparator = '/';

// Names are bytes, every one a character, and paths are the names' bytes.
const leadbytes *ansileadbytes() { return nullptr; }
const leadbytes *pathleadbytes() { return nullptr; }
std::string joinpath(const std::string &dir, const std::string &name) { return dir + pathseparator + name; }
bool isansitext(std::string_view) { return true; }

bool ansiname(const std::string &part, std::string &name)
{
    name = part;
    return true;
}

fileptr openfile(const std::string &path, const char *mode) { return fileptr(std::fopen(path.c_str(), mode)); }
bool removefile(const std::string &path) { return std::remove(path.c_str()) == 0; }

namespace {

// What the signal handlers touch, prepared before they can need it: a
// handler may only do what is safe at any point of the program (unlink,
// tcsetattr, sigaction, raise), so it finds paths and terminal settings
// ready in fixed places.
char pendingtemp[4096];            // the file being written, removed if the tool is interrupted
volatile sig_atomic_t pendingset = 0;  // whether pendingtemp holds one
struct termios savedterm;          // the terminal as the pause found it
struct termios pauseterm;          // the terminal as the pause set it
volatile sig_atomic_t termchanged = 0;

// SIGPIPE ends a tool only where ignoreclosedoutput was not called (megtool,
// like other filters).
const int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Holds back the signals whose handlers read the state above while the
// program changes it, so a handler never sees it half written.
struct signalsheld {
    sigset_t before;
    signalsheld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : interrupts)
            sigaddset(&held, sig);
        sigaddset(&held, SIGTSTP);
        sigaddset(&held, SIGCONT);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~signalsheld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    signalsheld(const signalsheld &) = delete;
    signalsheld &operator=(const signalsheld &) = delete;
};

void sethandler(int sig, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int other : interrupts)
        sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

void oninterrupt(int sig)
{
    if (pendingset)
        unlink(pendingtemp);
    if (termchanged)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedterm);
    // The process ends as the signal would have ended it: the default action
    // comes once this handler returns and the signal is let through again.
    sethandler(sig, SIG_DFL);
    raise(sig);
}

// Ctrl+Z in the pause: the terminal as the user had it while the tool is
// stopped, and the pause's own settings again once it goes on. The stop
// happens inside the handler, so the settings come back even where the
// system drops the stop (a process group that no shell controls).
void onstop(int)
{
    int saved = errno;
    if (termchanged)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedterm);
    sethandler(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    sethandler(SIGTSTP, onstop);
    if (termchanged)
        tcsetattr(STDIN_FILENO, TCSANOW, &pauseterm);
    errno = saved;
}

// Continued after a stop that did not pass through onstop (SIGSTOP): the
// shell has set the terminal its own way meanwhile.
void oncontinue(int)
{
    int saved = errno;
    if (termchanged)
        tcsetattr(STDIN_FILENO, TCSANOW, &pauseterm);
    errno = saved;
}

void setpauseterm(const struct termios &mode)
{
    signalsheld held;
    pauseterm = mode;
    termchanged = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &pauseterm);
}

void restoreterm()
{
    signalsheld held;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedterm);
    termchanged = 0;
}

}  // namespace

bool makedir(const std::string &path) { return mkdir(path.c_str(), 0777) == 0; }

namespace {

fileid idof(const struct stat &info)
{
    fileid id;
    id.volume = static_cast<std::uint64_t>(info.st_dev);
    id.index = static_cast<std::uint64_t>(info.st_ino);
    return id;
}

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

}  // namespace

fileptr openregular(const std::string &path, std::uint64_t &size, bool &notregular, fileid *id)
{
    notregular = false;
    // O_NONBLOCK: opening a FIFO does not wait for a writer, and what is not
    // a regular file is closed again unread.
    // Standard input anew, with a position of its own (Linux opens the file
    // behind a descriptor afresh through /proc).
    const char *name = path == "-" ? "/proc/self/fd/0" : path.c_str();
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    if (id)
        *id = idof(info);
    return fileptr(stream);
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
    FILE *stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        unlink(path.c_str());
        forgettemp(path);
    }
    return fileptr(stream);
}

bool streamid(FILE *stream, fileid &id)
{
    struct stat info;
    if (fstat(fileno(stream), &info) != 0)
        return false;
    id = idof(info);
    return true;
}

bool identifystream(FILE *stream, fileid &whole) { return streamid(stream, whole); }

bool identifypath(const std::string &path, pathkind &kind, fileid &whole)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    kind = S_ISREG(info.st_mode) ? pathkind::regular : S_ISDIR(info.st_mode) ? pathkind::directory : pathkind::other;
    whole = idof(info);
    return true;
}

bool samefile(const fileid &local, const std::string &, const fileid &whole) { return local == whole; }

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

namespace {

// Bytes read or written at a time where the system cannot copy between the
// two files itself.
constexpr std::size_t moveblock = 256 * 1024;

// Writes all of data at offset; false at the first write that fails.
bool writeat(int fd, const char *data, std::size_t size, off_t &offset)
{
    while (size > 0) {
        ssize_t put = pwrite(fd, data, size, offset);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<std::size_t>(put);
        offset += put;
    }
    return true;
}

}  // namespace

std::uint64_t movebytes(FILE *in, FILE *out, std::uint64_t limit, diskhandover *handing)
{
    int from = fileno(in), to = fileno(out);
    struct stat ininfo, outinfo;
    if (fstat(from, &ininfo) != 0 || fstat(to, &outinfo) != 0 || !S_ISREG(ininfo.st_mode) ||
        !S_ISREG(outinfo.st_mode) || (fcntl(to, F_GETFL) & O_APPEND) != 0)
        return 0;
    // What out holds goes first; the copy then works at explicit offsets,
    // so neither file's own offset moves behind its stream's back, and the
    // seeks at the end put both streams where the copy ended.
    if (std::fflush(out) != 0)
        return 0;
    off_t inat = ftello(in), outat = ftello(out);
    if (inat < 0 || outat < 0)
        return 0;
    const off_t instart = inat;
    bool insystem = true;
    std::vector<char> block;
    while (static_cast<std::uint64_t>(inat - instart) < limit) {
        std::uint64_t left = limit - static_cast<std::uint64_t>(inat - instart);
        if (insystem) {
            // A file handed to the disk as it goes is moved a handover at a time.
            std::uint64_t piece = handing ? handoverbytes : 1u << 30;
            std::size_t want = static_cast<std::size_t>(std::min(left, piece));
            ssize_t moved = copy_file_range(from, &inat, to, &outat, want, 0);
            if (moved > 0) {
                if (handing)
                    handtodisk(out, *handing, static_cast<std::uint64_t>(moved));
                continue;
            }
            if (moved == 0)
                break;  // the end of in, or a file that tells no size: the stream copy reads on
            if (errno == EINTR)
                continue;
            // The system cannot copy between these two files (another file
            // system, or no such call): read and write them instead.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                break;
            insystem = false;
            block.resize(moveblock);
        }
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        ssize_t got = pread(from, block.data(), want, inat);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // What could not be written is not counted: the stream copy reads it
        // again and meets the failure.
        off_t wrote = outat;
        bool whole = writeat(to, block.data(), static_cast<std::size_t>(got), outat);
        inat += outat - wrote;
        if (handing)
            handtodisk(out, *handing, static_cast<std::uint64_t>(outat - wrote));
        if (!whole || static_cast<std::size_t>(got) < want)
            break;
    }
    fseeko(in, inat, SEEK_SET);
    fseeko(out, outat, SEEK_SET);
    return static_cast<std::uint64_t>(inat - instart);
}

bool linktarget(const std::string &path, std::string &file)
{
    file = path;
    // As many links as Linux itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        std::string link(256, '\0');
        ssize_t got;
        while ((got = readlink(file.c_str(), &link[0], link.size())) == static_cast<ssize_t>(link.size()))
            link.resize(link.size() * 2);
        if (got <= 0)
            return false;
        link.resize(static_cast<std::size_t>(got));
        // A relative link is read from the directory that holds it.
        std::size_t slash = file.rfind('/');
        if (link[0] != '/' && slash != std::string::npos)
            link = file.substr(0, slash + 1) + link;
        file = link;
    }
    return false;
}

bool islink(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isreadonly(const std::string &file)
{
    struct stat info;
    return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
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
    FILE *stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        unlink(name.c_str());
        forgettemp(name);
        return fileptr();
    }
    temppath = name;
    return fileptr(stream);
}

void forgettemp(const std::string &temppath)
{
    // One store, which a handler sees whole: no signal need be held.
    if (pendingset && temppath == pendingtemp)
        pendingset = 0;
}

bool syncwritten(FILE *stream)
{
    if (std::fflush(stream) != 0 || std::ferror(stream))
        return false;
    int fd = fileno(stream);
    while (fsync(fd) != 0) {
        if (errno != EINTR)  // EINVAL: a file system with nothing to sync
            return errno == EINVAL;
    }
    return true;
}

void startsync(FILE *stream)
{
#ifdef SYNC_FILE_RANGE_WRITE
    // The whole file: pages already on their way are passed over.
    sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)stream;
#endif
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
bool readconsoleword(std::string &) { return false; }

std::vector<std::string> startarguments(int argc, char **argv) { return std::vector<std::string>(argv + 1, argv + argc); }

bool enterdirectory(const std::string &dir) { return chdir(dir.c_str()) == 0; }
bool writeconsoleline(const std::string &, FILE *) { return false; }

void ignoreclosedoutput() { std::signal(SIGPIPE, SIG_IGN); }

fileptr duplicatestdout()
{
    std::fflush(stdout);
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return fileptr();
    FILE *stream = fdopen(fd, "wb");
    if (!stream)
        close(fd);
    return fileptr(stream);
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
    FILE *stream = fdopen(fd, "w+b");
    if (!stream)
        close(fd);
    return fileptr(stream);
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

void openstandardstreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one.
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void catchinterrupts()
{
    // Past a size limit (ulimit -f) a write fails with EFBIG, which the
    // tools report as any failed write, rather than killing the tool
    // midway with its temporary file left.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : interrupts) {
        // A signal ignored by whoever started the tool (nohup, a background
        // job of a script) stays ignored.
        struct sigaction before;
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sethandler(sig, oninterrupt);
    }
}

std::uint64_t physicalmemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pagesize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pagesize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pagesize);
}

void pausekey()
{
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    // Without a terminal there is nobody to press a key: piped input never hangs.
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedterm) == 0) {
        struct sigaction stopbefore, continuebefore;
        sigaction(SIGTSTP, nullptr, &stopbefore);
        sigaction(SIGCONT, nullptr, &continuebefore);
        if (stopbefore.sa_handler != SIG_IGN)
            sethandler(SIGTSTP, onstop);
        sethandler(SIGCONT, oncontinue);
        struct termios raw = savedterm;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        setpauseterm(raw);
        unsigned char key = 0;
        ssize_t got;
        do
            got = read(STDIN_FILENO, &key, 1);
        while (got < 0 && errno == EINTR);
        // An arrow or function key sends an escape sequence, and a key of a
        // non-ASCII character several bytes, all at once: the rest is read
        // too (what comes within a tenth of a second), so the shell does not
        // get it.
        if (got == 1 && (key == 0x1B || key >= 0xC0)) {
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 1;
            setpauseterm(raw);
            char rest[16];
            for (std::size_t total = 0; total < 64;) {
                ssize_t more = read(STDIN_FILENO, rest, sizeof rest);
                if (more < 0 && errno == EINTR)
                    continue;
                if (more <= 0)
                    break;
                total += static_cast<std::size_t>(more);
            }
        }
        restoreterm();
        sigaction(SIGTSTP, &stopbefore, nullptr);
        sigaction(SIGCONT, &continuebefore, nullptr);
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

#include <time.h>

bool isterminal(FILE *stream) { return isatty(fileno(stream)) == 1; }

std::uint64_t steadymilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

void redrawline(FILE *stream, const std::string &text)
{
    // One write: a line in two pieces could be seen half drawn.
    std::string drawn = "\r" + text + "\x1B[K";
    std::fflush(stream);
    std::fwrite(drawn.data(), 1, drawn.size(), stream);
    std::fflush(stream);
}

int systemerror() { return errno; }

void setsystemerror(int error) { errno = error; }

std::string systemreason(int error) { return error == 0 ? std::string() : std::string(std::strerror(error)); }
