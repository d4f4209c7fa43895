#include "archive/bodyfile.h"

#include <vector>

#ifndef _WIN32
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "archive/megformat.h"
#include "common/copybytes.h"
#include "common/descriptor.h"
#include "common/messages.h"

namespace {

// The rest of a body, after the already bytes of it that are in the
// archive, read from file to its end; then whether all went well.
bool finishbody(FILE *archive, FILE *file, std::uint64_t already, const std::string &path,
                const std::string &archivepath, writebackcount &handing, std::uint64_t &size, report &out)
{
    // One byte past the field's limit is enough to know that a file which
    // grew is too large.
    size = already + copybytes(file, archive, fieldmax + 1 - already, &handing);
    if (std::ferror(file)) {
        failed(out, cannotread(path));
        return false;
    }
    if (size > fieldmax) {
        failed(out, entrytoolarge(path));
        return false;
    }
    // A write that fails shows here, at the body that met it or within a
    // block of it: the archive goes out a block at a time, not a call per
    // entry.
    if (std::ferror(archive)) {
        failed(out, cannotwrite(archivepath));
        return false;
    }
    return true;
}

#ifndef _WIN32

// A file of less than a block, the most common body, in one read and no
// stream: opened, looked at and read as the floor of the benchmark reads
// it, but for the look that keeps out what is not a regular file. False,
// with nothing read or said, where the file is anything else (it cannot be
// opened, it is no regular file, it is larger, it is one of the run's
// outputs, or the run's inputs are still being noted): openinput() then
// opens it and says what it says.
bool opensmall(const std::string &path, const report &out, descriptor &file, std::uint64_t &size)
{
    if (!out.outputbegun)
        return false;
    // O_NONBLOCK: a FIFO is not waited on.
    file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) >= copyblock)
        return false;
    if (isoutput(out, idof(info), path))
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// One read of up to want bytes; -1 when it fails. A regular file's read
// does not wait, but a file system may still tell it would: the file then
// waits as openinput() makes its files wait.
long readonce(int fd, char *into, std::size_t want)
{
    for (;;) {
        ssize_t got = read(fd, into, want);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EAGAIN && fcntl(fd, F_SETFL, 0) == 0)
            continue;
        if (errno != EINTR)
            return -1;
    }
}

// The body of a small file (opensmall): one read that asks for a byte more
// than its size meets its end when it did not grow; one that grew or
// shrank since its size was taken is read on to its end through a stream.
bool appendsmall(FILE *archive, descriptor &file, std::uint64_t filesize, const std::string &path,
                 const std::string &archivepath, writebackcount &handing, std::uint64_t &size, report &out)
{
    static std::vector<char> buffer(copyblock);
    long got = readonce(file.fd, buffer.data(), static_cast<std::size_t>(filesize) + 1);
    std::uint64_t read = got > 0 ? static_cast<std::uint64_t>(got) : 0;
    if (read > 0) {
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(read), archive);
        countwriteback(archive, handing, read);
    }
    if (got >= 0 && read == filesize) {
        size = read;
        if (std::ferror(archive)) {
            failed(out, cannotwrite(archivepath));
            return false;
        }
        return true;
    }
    // A read that failed is made again through the stream, whose error
    // state then tells it.
    fileptr stream(fcntl(file.fd, F_SETFL, 0) == 0 ? fdopen(file.fd, "rb") : nullptr);
    if (!stream) {
        failed(out, cannotread(path));
        return false;
    }
    file.fd = -1;
    std::setvbuf(stream.get(), nullptr, _IONBF, 0);
    return finishbody(archive, stream.get(), read, path, archivepath, handing, size, out);
}

#endif

}  // namespace

bool appendbodyfile(FILE *archive, const std::string &path, const std::string &archivepath, std::uint64_t start,
                    writebackcount &handing, std::uint64_t &size, report &out)
{
    std::uint64_t filesize = 0;
#ifndef _WIN32
    {
        descriptor small;
        if (opensmall(path, out, small, filesize)) {
            entryprogress(out, writing(path));
            if (start > fieldmax) {
                failed(out, startspassed(archivepath));
                return false;
            }
            return appendsmall(archive, small, filesize, path, archivepath, handing, size, out);
        }
    }
#endif
    fileptr file = openinput(path, filesize, out);
    if (!file)
        return false;
    entryprogress(out, writing(path));
    if (start > fieldmax) {
        failed(out, startspassed(archivepath));
        return false;
    }
    if (filesize > fieldmax) {
        failed(out, entrytoolarge(path));
        return false;
    }
    // copybytes reads whole blocks: a stream buffer would only cost a look
    // at the file to size it.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return finishbody(archive, file.get(), 0, path, archivepath, handing, size, out);
}
