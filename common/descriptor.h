// A POSIX file descriptor that closes when it goes, and a file's identity
// from what stat() tells: for the code that moves bytes between descriptors
// itself, past the streams.
#pragma once

#ifndef _WIN32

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

#endif
