#include "archive/arcpack/arcpack.h"

#include <vector>

#include "common/console.h"
#include "common/copybytes.h"
#include "common/fieldio.h"
#include "archive/listfile.h"
#include "archive/megformat.h"
#include "archive/megwrite.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/stagedfile.h"

namespace {

// 1. The list file, read whole; every name is checked before the archive is
// begun. False, with the failure reported, when it cannot be read or refuses
// an entry.
bool readpacklist(const std::string &listpath, heldentries &entries, std::uint64_t &entrylike, report &out)
{
    std::uint64_t listsize = 0;
    fileptr list = openinput(listpath, listsize, out);
    if (!list)
        return false;
    std::string problem = readlist(list.get(), listpath, entries, out, &entrylike);
    if (!problem.empty()) {
        failed(out, problem);
        return false;
    }
    return true;
}

// 3, for one entry: its file, as the body that starts at start; gives its
// size in size. False, with the failure reported, when it cannot be read, is
// too large, or the archive cannot be written.
bool packentry(FILE *archive, const std::string &entrypath, const std::string &archivepath, std::uint64_t start,
               diskhandover &handing, std::uint64_t &size, report &out)
{
    // Only a regular file is read: a FIFO or a device (/dev/zero) would
    // never end, or wait for ever.
    std::uint64_t entrysize = 0;
    fileptr entry = openinput(entrypath, entrysize, out);
    if (!entry)
        return false;
    entryprogress(out, writing(entrypath));
    if (start > fieldmax) {
        failed(out, startspassed(archivepath));
        return false;
    }
    if (entrysize > fieldmax) {
        failed(out, entrytoolarge(entrypath));
        return false;
    }
    // copybytes reads whole blocks: a stream buffer would only cost a
    // look at the file to size it. One byte past the field's limit is
    // enough to know that a file which grew is too large.
    std::setvbuf(entry.get(), nullptr, _IONBF, 0);
    size = copybytes(entry.get(), archive, fieldmax + 1, &handing);
    if (std::ferror(entry.get())) {
        failed(out, cannotread(entrypath));
        return false;
    }
    if (size > fieldmax) {
        failed(out, entrytoolarge(entrypath));
        return false;
    }
    // A write that fails shows here, at the body that met it or within
    // a block of it: the archive goes out a block at a time, not a call
    // per entry.
    if (std::ferror(archive)) {
        failed(out, cannotwrite(archivepath));
        return false;
    }
    return true;
}

// 3. The bodies, back to back after the record table. Their records are
// filled in a window at a time: one seek back and one forward for every
// recordwindow entries. False, with the failure reported, at the first
// entry that cannot be packed.
bool packbodies(FILE *archive, const std::string &dir, const std::string &archivepath, const heldentries &entries,
                report &out)
{
    std::uint32_t count = entries.count;
    std::uint64_t recordtable = recordtableoffset(entries);
    const std::uint64_t bodies = recordtable + recordsize * count;
    std::uint64_t start = bodies;
    std::vector<megplaced> window;
    diskhandover handing;
    entryreader reader = readentries(entries);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag;
        std::string_view flatname;
        nextentry(reader, tag, flatname);
        std::uint64_t size = 0;
        if (!packentry(archive, joinpath(dir, std::string(flatname)), archivepath, start, handing, size, out))
            return false;
        window.push_back({tag, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(start)});
        start += size;
        // The files' sizes are known only as each is opened: no total of bytes.
        workdone(out.meter, i + 1, count, start - bodies, 0);
        if (window.size() == recordwindow || i + 1 == count) {
            if (!placemegrecords(archive, recordtable, i + 1 - static_cast<std::uint32_t>(window.size()), window)) {
                failed(out, cannotwrite(archivepath));
                return false;
            }
            window.clear();
        }
    }
    return true;
}

outcome pack(const std::string &dir, const std::string &archivepath, report &out)
{
    std::string listpath = joinpath(dir, listfilename);
    heldentries entries;
    std::uint64_t entrylike = 0;
    if (!readpacklist(listpath, entries, entrylike, out))
        return out.result;

    // 2. Header, name table and the record table with its size and start
    // fields still zero, into a temporary file beside the archive.
    stagedfile staged(stagedway::seeking);
    if (!beginstaged(staged, archivepath, out))
        return out.result;
    FILE *archive = staged.stream.get();
    writemegnames(archive, entries);
    writemegrecordroom(archive, entries.count);
    if (!packbodies(archive, dir, archivepath, entries, out))
        return out.result;

    // 4. Only a whole archive replaces the old one. The list file's lines
    // past its count are still ignored, but not in silence.
    if (!commitstaged(staged))
        failed(out, cannotwrite(archivepath));
    else if (entrylike > 0)
        warned(out, entrylikelines(listpath, entrylike, entries.count));
    return out.result;
}

}  // namespace

outcome packarchive(const std::string &dir, const std::string &archivepath, report &out)
{
    return withinmemory(out, [&] { return pack(dir, archivepath, out); });
}

void packbase(const std::string &base)
{
    report console = consolereport(false);
    packarchive(base, base + archivesuffix, console);
    endreport(console);
}
