#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "common/descriptor.h"
#include "common/system_posix.h"

// Archives past 2 GiB need 64-bit file positions (_FILE_OFFSET_BITS=64 on
// systems where off_t is 32 bits by default).
static_assert(sizeof(off_t) >= 8, "off_t must hold 64-bit file positions");

fileptr openfile(const std::string &path, const char *mode) { return fileptr(std::fopen(path.c_str(), mode)); }
bool removefile(const std::string &path) { return std::remove(path.c_str()) == 0; }

bool makedir(const std::string &path) { return mkdir(path.c_str(), 0777) == 0; }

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

pathkind openexisting(const std::string &path, fileid &id, fileptr &file,
                      const std::function<bool(const fileid &)> &wanted)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return pathkind::other;
    if (S_ISDIR(info.st_mode))
        return pathkind::directory;
    if (!S_ISREG(info.st_mode))
        return pathkind::other;
    id = idof(info);
    if (!wanted(id))
        return pathkind::regular;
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

namespace {

// Whether the names of dir are listed with the inode numbers their files
// have: file systems that keep them true, not those that make them up
// (an overlay, a network file system).
bool truelisting(const std::string &dir)
{
    struct statfs system;
    if (statfs(dir.c_str(), &system) != 0)
        return false;
    for (unsigned long magic : {0x01021994ul, 0xEF53ul, 0x58465342ul, 0x9123683Eul})  // tmpfs, ext2-4, XFS, Btrfs
        if (static_cast<unsigned long>(system.f_type) == magic)
            return true;
    return false;
}

}  // namespace

bool nonameindir(const std::string &path, const fileid &whole, const std::string &dir)
{
    // The file itself, at the end of its links.
    std::string file;
    struct stat info, holder, other;
    if (path == "-" || !linktarget(path, file) || stat(file.c_str(), &info) != 0 || !(idof(info) == whole) ||
        stat(dir.c_str(), &other) != 0)
        return false;
    // A name in dir would be a link of its own, which no file system makes
    // across to another.
    if (other.st_dev != info.st_dev)
        return true;
    std::size_t slash = file.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    if (info.st_nlink == 1 && stat(parent.c_str(), &holder) == 0)
        return !(idof(holder) == idof(other));
    if (!truelisting(dir))
        return false;
    DIR *listing = opendir(dir.c_str());
    if (!listing)
        return false;
    bool named = false;
    while (const struct dirent *item = readdir(listing))
        named = named || static_cast<std::uint64_t>(item->d_ino) == whole.index;
    closedir(listing);
    return !named;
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


}  // namespace

std::uint64_t movebytes(FILE *in, FILE *out, std::uint64_t limit, writebackcount *handing)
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
            // A file whose writeback is started as it goes is moved writebackbytes
            // at a time.
            std::uint64_t piece = handing ? writebackbytes : 1u << 30;
            std::size_t want = static_cast<std::size_t>(std::min(left, piece));
            ssize_t moved = copy_file_range(from, &inat, to, &outat, want, 0);
            if (moved > 0) {
                if (handing)
                    countwriteback(out, *handing, static_cast<std::uint64_t>(moved));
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
        bool whole = writeallat(to, block.data(), static_cast<std::size_t>(got), outat);
        inat += outat - wrote;
        if (handing)
            countwriteback(out, *handing, static_cast<std::uint64_t>(outat - wrote));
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
    // The reason the line about it gives.
    errno = ELOOP;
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

void startwriteback(FILE *stream)
{
#ifdef SYNC_FILE_RANGE_WRITE
    // The whole file: pages already on their way are passed over.
    sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)stream;
#endif
}

void binarystdout() {}

bool enterdirectory(const std::string &dir) { return chdir(dir.c_str()) == 0; }

fileptr streamof(int fd, const char *mode)
{
    FILE *stream = fdopen(fd, mode);
    if (!stream)
        close(fd);
    return fileptr(stream);
}

fileptr duplicatestdout()
{
    std::fflush(stdout);
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return fileptr();
    return streamof(fd, "wb");
}

std::uint64_t physicalmemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pagesize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pagesize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pagesize);
}

int systemerror() { return errno; }

void setsystemerror(int error) { errno = error; }

std::string systemreason(int error) { return error == 0 ? std::string() : std::string(std::strerror(error)); }
