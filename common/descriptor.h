// A POSIX file descriptor that closes when it goes, a file's identity from
// what stat() tells, and a positioned write of a whole block: for the code that moves bytes between descriptors
// itself, past the streams.
#pragma once

#ifndef _WIN32

#include <cerrno>
#include <cstddef>

#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"

struct descriptor {
    int fd = -1;
    descriptor() = default;
    explicit descriptor(int opened) : fd(opened) {}
    ~descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
};

inline fileid idof(const struct stat &info)
{
    fileid id;
    id.volume = static_cast<std::uint64_t>(info.st_dev);
    id.index = static_cast<std::uint64_t>(info.st_ino);
    return id;
}

// Writes all of size bytes of data at offset, which moves past them. False
// at the first write that fails, errno then its reason, or 0 where the
// system wrote nothing and gave none.
inline bool writeallat(int fd, const char *data, std::size_t size, off_t &offset)
{
    while (size > 0) {
        ssize_t put = pwrite(fd, data, size, offset);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = 0;
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
        offset += put;
    }
    return true;
}

#endif
