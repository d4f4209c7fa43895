#include "archive/arcpack/arcpack.h"

#include "archive/bodyfile.h"
#include "common/console.h"
#include "archive/listfile.h"
#include "archive/megformat.h"
#include "archive/megwrite.h"
#include "common/messages.h"
#include "common/files.h"
#include "common/names.h"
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
    if (problem found = readlist(list.get(), entries, &entrylike)) {
        failed(out, problemline(found, listpath, out.entryfile));
        return false;
    }
    return true;
}

}  // namespace

// 3. The bodies, back to back after the record table. Their records are
// filled in a window at a time: one seek back and one forward for every
// recordwindow entries.
bool packbodies(FILE *archive, const std::string &dir, const std::string &archivepath, const heldentries &entries,
                report &out)
{
    std::uint32_t count = entries.count;
    recordplacer placer;
    placer.archive = archive;
    placer.table = recordtableoffset(entries);
    placer.start = placer.table + recordsize * count;
    const std::uint64_t bodies = placer.start;
    writebackcount handing;
    entryreader reader = readentries(entries);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag;
        std::string_view flatname;
        nextentry(reader, tag, flatname);
        std::uint64_t size = 0;
        std::string entrypath = joinpath(dir, std::string(flatname));
        if (!appendbodyfile(archive, entrypath, archivepath, placer.start, handing, size, out))
            return false;
        // The files' sizes are known only as each is opened: no total of bytes.
        workdone(out.meter, i + 1, count, placer.start + size - bodies, 0);
        if (!placerecord(placer, tag, size, i + 1 == count)) {
            failed(out, cannotwrite(archivepath));
            return false;
        }
    }
    return true;
}

outcome packwith(const std::string &dir, const std::string &archivepath, report &out,
                 const std::function<bool(FILE *archive, const heldentries &entries)> &bodies)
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
    if (!bodies(archive, entries))
        return out.result;

    // 4. Only a whole archive replaces the old one. The list file's lines
    // past its count are still ignored, but not in silence.
    if (!commitstaged(staged))
        failed(out, cannotwrite(archivepath));
    else if (entrylike > 0)
        warned(out, entrylikelines(listpath, entrylike, entries.count));
    return out.result;
}

outcome packarchive(const std::string &dir, const std::string &archivepath, report &out)
{
    return packwith(dir, archivepath, out, [&](FILE *archive, const heldentries &entries) {
        return packbodies(archive, dir, archivepath, entries, out);
    });
}

void packbase(const std::string &base)
{
    workonbase(base, false,
               [](const std::string &name, report &out) { return packarchive(name, name + archivesuffix, out); });
}
