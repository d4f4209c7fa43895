#include "archive/parallelunpack.h"

#ifdef _WIN32

// The bodies would need positioned reads through the archive's handle and a
// hold on console events across threads: one thread writes them.
bool unpackbodieson(unpackstage &, unsigned, report &) { return false; }

#else

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "archive/megformat.h"
#include "common/copybytes.h"
#include "common/descriptor.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/temporaries.h"

namespace {

// What became of an entry's body on its thread. A deferred one is written by
// the calling thread, in its turn, as the one-thread loop writes it.
enum class bodystate : unsigned char { waiting, written, deferred };

struct body {
    std::uint64_t at = 0;  // where it starts in the archive
    std::uint32_t size = 0;
    std::uint32_t nameindex = 0;
    unsigned thread = 0;
    bool repeat = false;  // an earlier entry had its flat name: it went to a temporary file
    bodystate state = bodystate::waiting;  // under unpackrun::lock
};

// One run of the threads over the bodies.
struct unpackrun {
    const unpackstage &stage;
    int archive;  // read at explicit offsets only
    std::vector<body> &bodies;
    std::mutex lock;
    std::condition_variable told;  // a body is no longer waiting
    std::atomic<bool> stop{false};
    // The temporary file of each repeated name's body, by entry, put in its
    // place by the calling thread in record order; under lock.
    std::map<std::uint32_t, std::string> temps;
};

// A flat name as a system that folds case and drops trailing dots and blanks
// would take it: names that could be one file go to one thread.
std::string foldedname(std::string_view flatname)
{
    std::size_t end = flatname.find_last_not_of(". ");
    std::string folded(flatname.substr(0, end == std::string_view::npos ? 0 : end + 1));
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Whether dir holds nothing but the list file: every entry file then goes
// where nothing is.
bool onlylistfile(const std::string &dir)
{
    DIR *listing = opendir(dir.empty() ? "." : dir.c_str());
    if (!listing)
        return false;
    bool empty = true;
    while (const struct dirent *item = readdir(listing)) {
        std::string_view name(item->d_name);
        if (name != "." && name != ".." && name != listfilename) {
            empty = false;
            break;
        }
    }
    closedir(listing);
    return empty;
}

// Each body's place, size and thread, from the records, before any thread
// starts. False where the run is not one the threads take (see
// unpackbodieson()); the stream is back at the first body either way.
bool planbodies(const unpackstage &stage, unsigned threads, std::vector<body> &bodies)
{
    const megindex &index = stage.index;
    const writtenfiles &written = stage.written;
    if (!index.held || !written.haslist || written.keepentries || !written.nonehere || !onlylistfile(stage.dir))
        return false;
    const std::string listname = foldedname(listfilename);
    megrecords records = readmegrecords(stage.archive, index);
    megrecord record;
    std::uint64_t at = index.bodies;
    for (body &planned : bodies) {
        if (!nextmegrecord(records, index, record))
            return false;
        const std::string flatname(flatnameat(index, record.nameindex));
        const std::string folded = foldedname(flatname);
        if (flatnameproblem(flatname) || folded == listname)
            return false;
        planned.at = at;
        planned.size = record.size;
        planned.nameindex = record.nameindex;
        planned.thread = static_cast<unsigned>(std::hash<std::string>()(folded) % threads);
        at += record.size;
    }
    return true;
}

// Bytes moved at a time, between looks at whether the run was stopped.
constexpr std::size_t movepiece = 8 * 1024 * 1024;

// The body of entry from the archive into file, inside the system where it
// can. False when the archive ends first, a read or write fails, or the run
// was stopped.
bool movebody(unpackrun &run, const body &entry, int file, std::vector<char> &buffer)
{
    off_t from = static_cast<off_t>(entry.at);
    std::uint64_t left = entry.size;
    bool insystem = buffer.empty();
    while (left > 0) {
        if (run.stop.load(std::memory_order_relaxed))
            return false;
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, movepiece));
        ssize_t moved;
        if (insystem) {
            moved = copy_file_range(run.archive, &from, file, nullptr, piece, 0);
            if (moved < 0 && errno != EINTR) {
                // Another file system, or no such call: read and write instead.
                if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                    return false;
                insystem = false;
                buffer.resize(copyblock);
                continue;
            }
        } else {
            moved = pread(run.archive, buffer.data(), std::min(piece, buffer.size()), from);
            // The file is new: what is written of it so far ends where the
            // next bytes go.
            off_t to = static_cast<off_t>(entry.size - left);
            if (moved > 0 && !writeallat(file, buffer.data(), static_cast<std::size_t>(moved), to))
                return false;
            if (moved > 0)
                from += moved;
        }
        if (moved == 0)
            return false;  // the archive ends before its checked size
        if (moved > 0)
            left -= static_cast<std::uint64_t>(moved);
        else if (errno != EINTR)
            return false;
    }
    return true;
}

// A new file beside path for a repeated name's body, its name as createtemp
// makes one; its path goes to temppath.
int maketemp(const std::string &path, unsigned thread, std::uint32_t &made, std::string &temppath)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        temppath = temppattern(path);
        // The thread and how many this thread made: no two threads of the
        // run try one name.
        std::uint64_t number = static_cast<std::uint64_t>(made++) * 64 + thread;
        for (std::size_t i = temppath.size() - 6; i < temppath.size(); ++i, number /= 62)
            temppath[i] = letters[number % 62];
        int fd = open(temppath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Entry i's body into its file: a new file where its name is first met, a
// temporary one beside it where its name was met before on this thread.
// False, with nothing of it left, when it could not be written whole.
bool writebody(unpackrun &run, std::uint32_t i, std::unordered_set<std::string_view> &made,
               std::uint32_t &temps, std::vector<char> &buffer)
{
    body &entry = run.bodies[i];
    const std::string_view flatname = flatnameat(run.stage.index, entry.nameindex);
    const std::string path = joinpath(run.stage.dir, std::string(flatname));
    entry.repeat = !made.insert(flatname).second;
    std::string temppath;
    descriptor file{entry.repeat ? maketemp(path, entry.thread, temps, temppath)
                                 : open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (file.fd < 0)
        return false;
    bool whole = movebody(run, entry, file.fd, buffer);
    whole = close(file.fd) == 0 && whole;
    file.fd = -1;
    const std::string &target = entry.repeat ? temppath : path;
    if (!whole) {
        unlink(target.c_str());
        return false;
    }
    if (entry.repeat) {
        std::lock_guard<std::mutex> held(run.lock);
        run.temps[i] = temppath;
    }
    return true;
}

// One thread: its bodies in record order, until one cannot be written (it
// and the rest of its bodies are deferred) or the run is stopped.
void writebodies(unpackrun &run, unsigned thread)
{
    std::unordered_set<std::string_view> made;
    std::uint32_t temps = 0;
    std::vector<char> buffer;  // empty while bodies move inside the system
    bool deferring = false;
    const std::uint32_t count = static_cast<std::uint32_t>(run.bodies.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        if (run.bodies[i].thread != thread)
            continue;
        if (run.stop.load(std::memory_order_relaxed))
            return;
        deferring = deferring || !writebody(run, i, made, temps, buffer);
        if (deferring && run.stop.load(std::memory_order_relaxed))
            return;  // stopped midway: nothing of it is left
        {
            std::lock_guard<std::mutex> held(run.lock);
            run.bodies[i].state = deferring ? bodystate::deferred : bodystate::written;
        }
        run.told.notify_all();
    }
}

// Entry i written by the calling thread, as the one-thread loop writes it,
// with its lines. False, with the failure said, when the archive could not
// be read to the body's end.
bool writehere(const unpackstage &stage, std::uint32_t i, const body &entry, bool &expecttaken, report &out)
{
    const std::string flatname(flatnameat(stage.index, entry.nameindex));
    const std::string entrypath = joinpath(stage.dir, flatname);
    entryfile file;
    entryprogress(out, extracting(flatname));
    openentry(file, entrypath, i, flatname, stage.index, stage.written, expecttaken, stage.archivepath, out);
    if (file.made)
        std::setvbuf(file.made.get(), nullptr, _IONBF, 0);
    FILE *archive = stage.archive;
    std::uint64_t copied = 0;
    if (fseeko(archive, static_cast<off_t>(entry.at), SEEK_SET) == 0) {
        copied = copybytes(archive, file.stream(), entry.size, nullptr);
        if (copied < entry.size && file.stream() && std::ferror(file.stream()))
            copied += copybytes(archive, nullptr, entry.size - copied, nullptr);
    }
    if (copied != entry.size || std::ferror(archive)) {
        failed(out, cannotread(stage.archivepath, std::ferror(archive) ? lasterror : 0));
        return false;
    }
    if (file.stream())
        closeentry(file, entrypath, i, entry.nameindex, flatname, stage.archivepath, stage.written, out);
    return true;
}

// The interruptions the threads hold back while they run; the calling
// thread looks for one between entries and stops the run.
struct interruptsheld {
    sigset_t set, before;
    interruptsheld()
    {
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &before);
    }
    // Let through again: one that came meanwhile ends the process now, as
    // it would have, with nothing half written left behind.
    ~interruptsheld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    bool pending() const
    {
        sigset_t waiting;
        if (sigpending(&waiting) != 0)
            return false;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            if (sigismember(&set, sig) && sigismember(&waiting, sig) && !sigismember(&before, sig))
                return true;
        return false;
    }
};

// Waits for entry's thread to be done with it. False when an interruption
// came first, or meanwhile.
bool waitfor(unpackrun &run, const body &entry, const interruptsheld &held)
{
    std::unique_lock<std::mutex> locked(run.lock);
    if (entry.state != bodystate::waiting)
        return true;
    while (!run.told.wait_for(locked, std::chrono::milliseconds(20),
                              [&] { return entry.state != bodystate::waiting; }))
        if (held.pending())
            return false;
    return !held.pending();
}

// The calling thread's part: each entry's lines in record order, a repeated
// name's body put in its place, a deferred body written. Gives the first
// entry not done: the count when all are, or where the run stopped.
std::uint32_t followbodies(unpackrun &run, const interruptsheld &held, report &out)
{
    const unpackstage &stage = run.stage;
    const std::uint32_t count = static_cast<std::uint32_t>(run.bodies.size());
    bool expecttaken = false;  // as the one-thread loop's openentry() would have it
    std::uint64_t passed = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const body &entry = run.bodies[i];
        if (!waitfor(run, entry, held) || (i % 64 == 0 && held.pending()))
            return i;
        bool deferred;
        std::string temppath;
        {
            std::lock_guard<std::mutex> locked(run.lock);
            deferred = entry.state == bodystate::deferred;
            if (!deferred && entry.repeat) {
                temppath = run.temps[i];
                run.temps.erase(i);
            }
        }
        if (!deferred && entry.repeat) {
            // Where the one-thread loop finds its name taken, and expects
            // the next ones taken too.
            expecttaken = true;
            const std::string path = joinpath(stage.dir, std::string(flatnameat(stage.index, entry.nameindex)));
            if (!replacefile(temppath, path, false)) {
                unlink(temppath.c_str());
                deferred = true;
            }
        }
        if (deferred) {
            if (!writehere(stage, i, entry, expecttaken, out))
                return i;
        } else {
            entryprogress(out, extracting(flatnameat(stage.index, entry.nameindex)));
        }
        passed += entry.size;
        workdone(out.meter, i + 1, count, passed, stage.index.bodybytes);
    }
    return count;
}

// Once the run stopped before entry first (an interruption, or an archive
// that could not be read), what the threads wrote from it on goes: the
// one-thread loop would not have written it, and a repeated name's
// temporary file never stays.
void dropfrom(unpackrun &run, std::uint32_t first)
{
    for (std::uint32_t j = first; j < run.bodies.size(); ++j) {
        const body &entry = run.bodies[j];
        if (entry.state != bodystate::written)
            continue;
        if (entry.repeat)
            unlink(run.temps[j].c_str());
        else
            unlink(joinpath(run.stage.dir, std::string(flatnameat(run.stage.index, entry.nameindex))).c_str());
    }
}

}  // namespace

bool unpackbodieson(unpackstage &stage, unsigned threads, report &out)
{
    if (threads <= 1 || stage.index.count < 2)
        return false;
    threads = std::min<unsigned>(threads, stage.index.count);
    std::vector<body> bodies(stage.index.count);
    if (!planbodies(stage, threads, bodies))
        return false;
    unpackrun run{stage, fileno(stage.archive), bodies, {}, {}, {}, {}};
    std::uint32_t stopped;
    {
        // Held before the threads start, so they hold them too.
        interruptsheld held;
        std::vector<std::thread> started;
        for (unsigned t = 0; t < threads; ++t)
            started.emplace_back(writebodies, std::ref(run), t);
        stopped = followbodies(run, held, out);
        run.stop = true;
        for (std::thread &thread : started)
            thread.join();
        // An archive that ended in entry stopped leaves its file as the
        // one-thread loop leaves it; an interrupted entry's goes too.
        if (stopped < bodies.size())
            dropfrom(run, out.result == outcome::failed ? stopped + 1 : stopped);
    }
    return true;
}

#endif
