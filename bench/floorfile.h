// What the floor programs share: moving bytes between two files the way the
// tools move bodies, and putting a finished file in its place the way the
// tools do, so that a floor pays for the same work and no more.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes written to a kept file between two hand-overs to the disk, as the
// tools hand theirs over.
constexpr std::uint64_t floorhandoverbytes = 2 * 1024 * 1024;

// A kept file handed to the disk as it is written: each time another
// floorhandoverbytes are written, the disk is asked to start writing out
// what the file holds, as the tools ask, so that the sync at the end waits
// for little.
struct floorhandover {
    int fd;
    std::uint64_t unhanded = 0;
};

// Counts n more bytes written through handing (none when it is null).
inline void handfloorbytes(floorhandover *handing, std::uint64_t n)
{
    if (!handing)
        return;
    handing->unhanded += n;
    if (handing->unhanded < floorhandoverbytes)
        return;
    handing->unhanded = 0;
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(handing->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// Moves size bytes at from in in to to in out: in the system where it can
// (copy_file_range), else through buffer; a kept file a hand-over at a time.
// False when a call fails.
inline bool movefloorbytes(int in, off_t from, int out, off_t to, std::uint64_t size, std::vector<char> &buffer,
                           floorhandover *handing)
{
#ifdef __linux__
    const std::uint64_t piece = handing ? floorhandoverbytes : size;
    while (size > 0) {
        std::size_t want = static_cast<std::size_t>(size < piece ? size : piece);
        ssize_t moved = copy_file_range(in, &from, out, &to, want, 0);
        if (moved <= 0)
            break;
        size -= static_cast<std::uint64_t>(moved);
        handfloorbytes(handing, static_cast<std::uint64_t>(moved));
    }
#endif
    while (size > 0) {
        std::size_t want = size < buffer.size() ? static_cast<std::size_t>(size) : buffer.size();
        ssize_t got = pread(in, buffer.data(), want, from);
        if (got <= 0 || pwrite(out, buffer.data(), static_cast<std::size_t>(got), to) != got)
            return false;
        from += got;
        to += got;
        size -= static_cast<std::uint64_t>(got);
        handfloorbytes(handing, static_cast<std::uint64_t>(got));
    }
    return true;
}

// The temporary file beside target that a floor writes and then puts in
// target's place.
inline std::string floortemp(const std::string &target) { return target + ".floor"; }

// Puts the file written through fd at floortemp(target) in target's place as
// the tools put a file they keep: on the disk first, then renamed, then its
// directory on the disk too.
inline bool putfloorfile(int fd, const std::string &target)
{
    bool ok = fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(floortemp(target).c_str(), target.c_str()) == 0;
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ok = ok && dirfd >= 0 && fsync(dirfd) == 0;
    if (dirfd >= 0)
        close(dirfd);
    return ok;
}
