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

// 1. The list file, opened; its problem, if any, said. checkpacklist()
// reads it as a whole or through a window.
template <typename read>
fileptr openpacklist(const std::string &listpath, report &out, read checkpacklist)
{
    std::uint64_t listsize = 0;
    fileptr list = openinput(listpath, listsize, out);
    if (!list)
        return list;
    if (problem found = checkpacklist(list.get())) {
        failed(out, problemline(found, listpath, out.entryfile));
        return nullptr;
    }
    return list;
}

// 2. to 4. around what writes the archive: a temporary file beside it,
// which only a whole archive replaces the old one with. The list file's
// lines past its count are still ignored, but not in silence.
outcome writepacked(const std::string &listpath, const std::string &archivepath, std::uint32_t count,
                    std::uint64_t entrylike, report &out, const std::function<bool(FILE *archive)> &write)
{
    stagedfile staged(stagedway::seeking);
    if (!beginstaged(staged, archivepath, out))
        return out.result;
    if (!write(staged.stream.get()))
        return out.result;
    if (!commitstaged(staged))
        failed(out, cannotwrite(archivepath));
    else if (entrylike > 0)
        warned(out, entrylikelines(listpath, entrylike, count));
    return out.result;
}

// Each window of a later pass over the list file, in turn, to each; false
// when each gives false (having said why), or, said here, when the list
// file no longer reads as it was checked.
bool eachlistwindow(FILE *list, const std::string &listpath, const listcheck &check, heldentries &window,
                    report &out, const std::function<bool(const heldentries &window)> &each)
{
    listpass pass;
    bool same = beginlistpass(list, check, pass);
    while (same && pass.read < check.count) {
        same = nextlistwindow(pass, window);
        if (same && !each(window))
            return false;
    }
    if (!same)
        failed(out, cannotread(listpath, std::ferror(list) ? systemerror() : 0));
    return same;
}

}  // namespace

bodywriter beginbodies(FILE *archive, std::uint64_t recordtable, std::uint32_t count)
{
    bodywriter writer;
    writer.placer.archive = archive;
    writer.placer.table = recordtable;
    writer.placer.start = recordtable + recordsize * count;
    writer.bodies = writer.placer.start;
    writer.count = count;
    return writer;
}

// 3. The bodies, back to back after the record table. Their records are
// filled in a window at a time: one seek back and one forward for every
// recordwindow entries.
bool packbodies(bodywriter &writer, const std::string &dir, const std::string &archivepath,
                const heldentries &entries, report &out)
{
    recordplacer &placer = writer.placer;
    entryreader reader = readentries(entries);
    for (std::uint32_t i = 0; i < entries.count; ++i) {
        std::uint32_t tag;
        std::string_view flatname;
        nextentry(reader, tag, flatname);
        std::uint64_t size = 0;
        std::string entrypath = joinpath(dir, std::string(flatname));
        if (!appendbodyfile(placer.archive, entrypath, archivepath, placer.start, writer.handing, size, out))
            return false;
        std::uint32_t done = ++writer.done;
        // The files' sizes are known only as each is opened: no total of bytes.
        workdone(out.meter, done, writer.count, placer.start + size - writer.bodies, 0);
        if (!placerecord(placer, tag, size, done == writer.count)) {
            failed(out, cannotwrite(archivepath));
            return false;
        }
    }
    return true;
}

bool packbodies(FILE *archive, const std::string &dir, const std::string &archivepath, const heldentries &entries,
                report &out)
{
    bodywriter writer = beginbodies(archive, recordtableoffset(entries), entries.count);
    return packbodies(writer, dir, archivepath, entries, out);
}

outcome packwith(const std::string &dir, const std::string &archivepath, report &out,
                 const std::function<bool(FILE *archive, const heldentries &entries)> &bodies)
{
    std::string listpath = joinpath(dir, listfilename);
    heldentries entries;
    std::uint64_t entrylike = 0;
    fileptr list = openpacklist(listpath, out, [&](FILE *file) { return readlist(file, entries, &entrylike); });
    if (!list)
        return out.result;
    list.reset();
    // Header, name table and the record table with its size and start
    // fields still zero.
    return writepacked(listpath, archivepath, entries.count, entrylike, out, [&](FILE *archive) {
        writemegheader(archive, entries.count);
        writemegnames(archive, entries);
        writemegrecordroom(archive, entries.count);
        return bodies(archive, entries);
    });
}

outcome packarchive(const std::string &dir, const std::string &archivepath, report &out)
{
    // The list file is read three times, never held: checked whole before
    // the archive is begun, then again for the names, and again for the
    // bodies.
    std::string listpath = joinpath(dir, listfilename);
    listcheck check;
    std::uint64_t entrylike = 0;
    fileptr list = openpacklist(listpath, out, [&](FILE *file) { return checklist(file, check, &entrylike); });
    if (!list)
        return out.result;
    return writepacked(listpath, archivepath, check.count, entrylike, out, [&](FILE *archive) {
        heldentries window;
        writemegheader(archive, check.count);
        if (!eachlistwindow(list.get(), listpath, check, window, out, [&](const heldentries &names) {
                writemegnames(archive, names);
                return true;
            }))
            return false;
        writemegrecordroom(archive, check.count);
        bodywriter writer = beginbodies(archive, headersize + check.namebytes, check.count);
        return eachlistwindow(list.get(), listpath, check, window, out, [&](const heldentries &entries) {
            return packbodies(writer, dir, archivepath, entries, out);
        });
    });
}

void packbase(const std::string &base)
{
    workonbase(base, false,
               [](const std::string &name, report &out) { return packarchive(name, name + archivesuffix, out); });
}
