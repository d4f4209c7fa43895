#include "archive/parallelpack.h"

#include <algorithm>
#include <thread>

#include "archive/arcpack/arcpack.h"

unsigned defaultpackthreads()
{
    unsigned processors = std::thread::hardware_concurrency();
    return std::max(1u, std::min(4u, processors));
}

#ifdef _WIN32

// The bodies would need positioned writes through the archive's handle
// beside its stream: one thread copies them, as arcpack does.
outcome packarchiveon(const std::string &dir, const std::string &archivepath, unsigned, report &out)
{
    return packarchive(dir, archivepath, out);
}

#else

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/megformat.h"
#include "archive/megwrite.h"
#include "common/copybytes.h"
#include "common/descriptor.h"
#include "common/fieldio.h"
#include "common/messages.h"
#include "common/names.h"

namespace {

// What became of an entry's body. A body is dropped, not finished, when an
// earlier entry has failed: nothing after that failure counts.
enum class bodystate : unsigned char { waiting, copied, failed, dropped };

// Why a body failed, told as packarchive() tells it.
enum class bodyfault : unsigned char { none, open, notregular, read, changed, write };

struct body {
    std::string_view name;  // the flat name, in the list's blocks
    std::uint64_t start = 0;
    std::uint32_t size = 0;
    std::uint32_t tag = 0;
    bodystate state = bodystate::waiting;  // under packrun::lock
    bodyfault fault = bodyfault::none;
    int error = 0;  // the system's, for the fault
};

constexpr std::uint32_t nofailure = std::numeric_limits<std::uint32_t>::max();

// One run of the threads over the planned bodies.
struct packrun {
    const std::string &dir;
    int archive;  // the staged archive, written at explicit offsets only
    std::vector<body> &bodies;
    std::mutex lock;
    std::condition_variable told;  // a body is no longer waiting
    std::mutex moving;             // held by the thread moving a large body
    std::uint32_t next = 0;        // the next entry a thread takes, under lock
    std::uint32_t firstfailed = nofailure;  // the earliest entry that failed, under lock

    // Whether entry i is past a failure already met, and so not worth going on with.
    bool pastfailure(std::uint32_t i)
    {
        std::lock_guard<std::mutex> held(lock);
        return i > firstfailed;
    }
};

// The first look at the entry files, before any body is copied: each one's
// size, and so every body's start. False when a file is one packbodies()
// refuses (it cannot be found, it is no regular file, it is one of the run's
// outputs, it is too large, or its body would start past the start fields'
// reach): that packer then says so, after the same lines.
bool planbodies(const std::string &dir, const heldentries &entries, const report &out, std::vector<body> &bodies)
{
    std::uint64_t start = recordtableoffset(entries) + recordsize * entries.count;
    entryreader reader = readentries(entries);
    for (body &planned : bodies) {
        nextentry(reader, planned.tag, planned.name);
        std::string path = joinpath(dir, std::string(planned.name));
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        if (isoutput(out, idof(info), path))
            return false;
        std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        if (start > fieldmax || size > fieldmax)
            return false;
        planned.start = start;
        planned.size = static_cast<std::uint32_t>(size);
        start += size;
    }
    return true;
}

bool fault(body &entry, bodyfault why, int error = 0)
{
    entry.fault = why;
    entry.error = error;
    return false;
}

// Small bodies (up to copyblock) are taken a run at a time, up to
// gatheredmost bytes or takenmost entries, read into one buffer and written
// with one call: the system lets one writer at a time into a file, so a
// write per small body from each of several threads would mostly wait for
// the others. A larger body is taken alone and moved as arcpack moves it,
// inside the system, writebackbytes at a time.
constexpr std::size_t gatheredmost = 1024 * 1024;
constexpr std::uint32_t takenmost = 256;

// Reads count bytes of file, from offset on, to place. With roomafter one
// byte more is asked for, so that a file that grew since its size was taken
// shows in the same read. False, with the fault set, when a read fails, or
// the file ends first or goes on past them: its size changed (or is one the
// system does not tell, as of a file in /proc).
bool readinto(int file, char *place, std::size_t count, std::uint64_t offset, bool roomafter, body &entry)
{
    const std::size_t want = count + (roomafter ? 1 : 0);
    std::size_t done = 0;
    while (done < want) {
        ssize_t got = pread(file, place + done, want - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fault(entry, bodyfault::read, errno);
        done += static_cast<std::size_t>(got);
        // A read short of the byte past the body met the end of the file.
        if (got == 0 || (roomafter && done >= count))
            break;
    }
    return done == count || fault(entry, bodyfault::changed);
}

// count bytes of block into the archive at offset. False, with the fault set
// on entry, when the write fails.
bool writeat(int archive, const char *block, std::size_t count, std::uint64_t offset, body &entry)
{
    off_t at = static_cast<off_t>(offset);
    return writeallat(archive, block, count, at) || fault(entry, bodyfault::write, errno);
}

// A larger body moved from its file to its place in the archive, inside the
// system where it can. False with the fault set, or with none when a failure
// of an earlier entry stopped it.
bool movebody(packrun &run, std::uint32_t i, int file, std::vector<char> &buffer)
{
    body &entry = run.bodies[i];
    bool insystem = true;
    for (std::uint64_t done = 0; done < entry.size;) {
        if (run.pastfailure(i))
            return false;
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(entry.size - done, writebackbytes));
        if (insystem) {
            off_t from = static_cast<off_t>(done), to = static_cast<off_t>(entry.start + done);
            ssize_t moved = copy_file_range(file, &from, run.archive, &to, piece, 0);
            if (moved > 0) {
                done += static_cast<std::uint64_t>(moved);
                continue;
            }
            if (moved == 0)
                return fault(entry, bodyfault::changed);
            if (errno == EINTR)
                continue;
            // Another file system, or no such call: read and write instead.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                bool full = errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
                return fault(entry, full ? bodyfault::write : bodyfault::read, errno);
            }
            insystem = false;
        }
        piece = std::min(piece, gatheredmost);
        if (!readinto(file, buffer.data(), piece, done, false, entry) ||
            !writeat(run.archive, buffer.data(), piece, entry.start + done, entry))
            return false;
        done += piece;
    }
    // Nothing past the body: the file did not grow.
    return readinto(file, buffer.data(), 0, entry.size, true, entry);
}

// The body of entry i from its file: into buffer, which holds the archive
// from gathered on, or where gathered is null moved straight into the
// archive. False with its fault set, or with none when a failure of an
// earlier entry stopped it.
bool copybody(packrun &run, std::uint32_t i, std::vector<char> &buffer, const std::uint64_t *gathered)
{
    body &entry = run.bodies[i];
    std::string path = joinpath(run.dir, std::string(entry.name));
    // O_NONBLOCK: a FIFO put in the file's place since the first look does
    // not wait for a writer.
    descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        return fault(entry, bodyfault::open, errno);
    struct stat info;
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return fault(entry, bodyfault::notregular);
    // Its place was fixed by the size it had then.
    if (static_cast<std::uint64_t>(info.st_size) != entry.size)
        return fault(entry, bodyfault::changed);
    // The byte past a gathered body is the next body's first, read after it,
    // or the buffer's last, kept spare.
    if (gathered)
        return readinto(file.fd, buffer.data() + (entry.start - *gathered), entry.size, 0, true, entry);
    // One large body at a time: each moves as fast as the system moves
    // bytes, and several into one file would only wait for each other.
    std::lock_guard<std::mutex> alone(run.moving);
    return movebody(run, i, file.fd, buffer);
}

// One thread: takes the next run of entries until none is left or one has
// failed.
void copybodies(packrun &run)
{
    std::vector<char> buffer(gatheredmost + 1);
    const std::uint32_t count = static_cast<std::uint32_t>(run.bodies.size());
    for (;;) {
        std::uint32_t first, last;
        std::uint64_t bytes = 0;
        {
            std::lock_guard<std::mutex> held(run.lock);
            if (run.next >= count || run.next > run.firstfailed)
                return;
            first = last = run.next;
            do
                bytes += run.bodies[last++].size;
            while (bytes <= copyblock && last < count && last - first < takenmost &&
                   run.bodies[last].size <= copyblock && bytes + run.bodies[last].size <= gatheredmost);
            run.next = last;
        }
        const std::uint64_t start = run.bodies[first].start;
        const bool gathering = run.bodies[first].size <= copyblock;
        std::uint32_t failedat = last;  // the entry that failed or was stopped, if any
        for (std::uint32_t i = first; i < last && failedat == last; ++i)
            if (!copybody(run, i, buffer, gathering ? &start : nullptr))
                failedat = i;
        // A write that fails is told at the run's first entry.
        if (failedat == last && gathering &&
            !writeat(run.archive, buffer.data(), static_cast<std::size_t>(bytes), start, run.bodies[first]))
            failedat = first;
        {
            std::lock_guard<std::mutex> held(run.lock);
            for (std::uint32_t j = first; j < last; ++j) {
                body &entry = run.bodies[j];
                if (j < failedat) {
                    entry.state = bodystate::copied;
                } else if (j == failedat && entry.fault != bodyfault::none) {
                    entry.state = bodystate::failed;
                    run.firstfailed = std::min(run.firstfailed, j);
                } else {
                    entry.state = bodystate::dropped;
                }
            }
        }
        run.told.notify_all();
    }
}


// The lines for an entry that failed, as packarchive() says them.
void sayfault(const body &entry, const std::string &path, const std::string &archivepath, report &out)
{
    switch (entry.fault) {
    case bodyfault::open:
        if (out.notfound) {
            failed(out, out.notfound);
            warned(out, lookedfor(path, entry.error));
        } else {
            failed(out, cannotopen(path, entry.error));
        }
        return;
    case bodyfault::notregular:
        failed(out, notregular(path));
        return;
    default:
        break;
    }
    entryprogress(out, writing(path));
    if (entry.fault == bodyfault::write)
        failed(out, cannotwrite(archivepath, entry.error));
    else
        // A file that changed size since its first look could no longer be
        // read as planned: no error of the system's.
        failed(out, cannotread(path, entry.fault == bodyfault::read ? entry.error : 0));
}

// The main thread's part: each entry's lines and record in record order, as
// the threads finish them. False, with the failure said, at the first entry
// that failed.
bool followbodies(packrun &run, FILE *archive, const std::string &archivepath, std::uint64_t table,
                  report &out)
{
    const std::uint32_t count = static_cast<std::uint32_t>(run.bodies.size());
    const std::uint64_t bodies = count > 0 ? run.bodies[0].start : 0;
    std::vector<megplaced> window;
    std::uint32_t first = 0;
    writebackcount handing;
    for (std::uint32_t i = 0; i < count; ++i) {
        body &entry = run.bodies[i];
        {
            std::unique_lock<std::mutex> held(run.lock);
            run.told.wait(held, [&] { return entry.state != bodystate::waiting; });
        }
        if (out.entry || entry.state != bodystate::copied) {
            std::string path = joinpath(run.dir, std::string(entry.name));
            if (entry.state != bodystate::copied) {
                sayfault(entry, path, archivepath, out);
                return false;
            }
            entryprogress(out, writing(path));
        }
        workdone(out.meter, i + 1, count, entry.start + entry.size - bodies, 0);
        countwriteback(archive, handing, entry.size);
        window.push_back({entry.tag, entry.size, static_cast<std::uint32_t>(entry.start)});
        if (window.size() == recordwindow || i + 1 == count) {
            if (!placemegrecords(archive, table, first, window)) {
                failed(out, cannotwrite(archivepath));
                return false;
            }
            first += static_cast<std::uint32_t>(window.size());
            window.clear();
        }
    }
    return true;
}

// Starts the threads, follows them, and waits for every one to end.
bool copyonthreads(const std::string &dir, FILE *archive, const std::string &archivepath, const heldentries &entries,
                   std::vector<body> &bodies, unsigned threads, report &out)
{
    // The header, names and record room are in the file before any body is
    // written beside them.
    if (std::fflush(archive) != 0) {
        failed(out, cannotwrite(archivepath));
        return false;
    }
    packrun run{dir, fileno(archive), bodies, {}, {}, {}, 0, nofailure};
    std::vector<std::thread> started;
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, bodies.size()));
    for (unsigned t = 0; t < threads; ++t)
        started.emplace_back(copybodies, std::ref(run));
    bool whole = followbodies(run, archive, archivepath, recordtableoffset(entries), out);
    if (!whole) {
        // The threads take no entry past the one that failed.
        std::lock_guard<std::mutex> held(run.lock);
        run.firstfailed = 0;
    }
    for (std::thread &thread : started)
        thread.join();
    return whole;
}

}  // namespace

outcome packarchiveon(const std::string &dir, const std::string &archivepath, unsigned threads, report &out)
{
    if (threads <= 1)
        return packarchive(dir, archivepath, out);
    return packwith(dir, archivepath, out, [&](FILE *archive, const heldentries &entries) {
        std::vector<body> bodies(entries.count);
        if (!planbodies(dir, entries, out, bodies))
            return packbodies(archive, dir, archivepath, entries, out);
        return copyonthreads(dir, archive, archivepath, entries, bodies, threads, out);
    });
}

#endif
