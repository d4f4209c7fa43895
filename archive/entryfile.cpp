#include "archive/entryfile.h"

#include "archive/meginspect.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/temporaries.h"

namespace {

// Why what is at an entry's path may not be replaced: a directory, the
// list file or the archive; nullptr where it may.
const char *notreplaceable(pathkind kind, const fileid &found, const std::string &entrypath,
                           const writtenfiles &written, const report &out)
{
    if (kind == pathkind::directory)
        return "a directory is in its place";
    if (kind != pathkind::regular)
        return nullptr;
    if (written.haslist && found == written.list)
        return "its file is the list file";
    if (isinput(out, found, entrypath))
        return "its file is the archive";
    return nullptr;
}

// Refuses entry i where what is in its place may not be replaced, which a
// file staged unlooked meets only as it is begun or put in place (a rename
// over a directory or a mounted file fails); false where it may. The
// system's error stays that of the failure.
bool refusedinplace(const std::string &entrypath, std::uint32_t i, const std::string &flatname,
                    const writtenfiles &written, const std::string &archivepath, report &out)
{
    int error = systemerror();
    fileid found;
    const char *reason = notreplaceable(lookat(entrypath, found), found, entrypath, written, out);
    setsystemerror(error);
    if (reason)
        refuseentry(out, archivepath, i, flatname, reason);
    return reason != nullptr;
}

}  // namespace

// What is at path, a regular file's identity with it, without opening it
// where the system can tell without.
pathkind lookat(const std::string &path, fileid &id)
{
    fileptr untouched;
    return openexisting(path, id, untouched, [](const fileid &) { return false; });
}

// Whether two names can be one file in dir: the system there folds case,
// drops trailing dots or makes short names. The list file tells: where no
// other spelling of its name is it, every name is its own file, and this
// run's entries need not be remembered, a table that would cost tens of
// bytes an entry (the list file's own identity is still kept).
bool canalias(const std::string &dir, const fileid &list)
{
    for (const char *spelling : {"!!!list!!!.txt", "!!!LIST!!!.TXT.", "!!!LIS~1.TXT"}) {
        fileid id;
        if (lookat(joinpath(dir, spelling), id) == pathkind::regular && id == list)
            return true;
    }
    return false;
}

// Opens entry i's file, or says why it cannot be. Once a name is found
// taken, the next are expected to be taken too (an archive unpacked again
// over its own files): what is there is looked at first, and a name that
// turns out free is made new after all, which expects free names again.
// Where no name can be a file the run must not replace (nonehere), there
// is nothing to look for, and each goes in by name straight away.
void openentry(entryfile &file, const std::string &entrypath, std::uint32_t i, const std::string &flatname,
               const megindex &index, const writtenfiles &written, bool &expecttaken, const std::string &archivepath,
               report &out)
{
    bool triednew = !expecttaken;
    if (triednew) {
        file.made = createnew(entrypath);
        if (file.made)
            return;
        expecttaken = true;
    } else if (written.nonehere) {
        // What is there goes by name, whatever it is; what cannot says so
        // as the file is begun or put in place.
        file.unlooked = true;
        if (!beginreplacement(file.staged, entrypath) &&
            !refusedinplace(entrypath, i, flatname, written, archivepath, out))
            refused(out, cannotcreate(entrypath));
        return;
    }
    fileid found;
    fileptr existing;
    // The old file is opened only where this run wrote it, to be written
    // again in place (below).
    pathkind kind = openexisting(entrypath, found, existing,
                                 [&](const fileid &id) { return written.entries.count(id) != 0; });
    if (kind == pathkind::other && !triednew) {
        // Nothing, or a link, a FIFO or a device, which a new file's name
        // refuses: that is replaced below.
        file.made = createnew(entrypath);
        if (file.made) {
            expecttaken = false;
            return;
        }
    }
    if (const char *reason = notreplaceable(kind, found, entrypath, written, out)) {
        refuseentry(out, archivepath, i, flatname, reason);
        return;
    }
    if (kind == pathkind::regular) {
        // Two records with one name are the archive's own affair; one file
        // under two names is the system's, and costs the earlier body.
        auto earlier = written.entries.find(found);
        if (earlier != written.entries.end()) {
            const std::string earliername(flatnameat(index, earlier->second.second));
            if (earliername != flatname)
                refused(out, onefile(archivepath, out.entryfile, earlier->second.first, earliername, i, flatname));
            // A file of this run is written again in place.
            if (existing && emptyfile(existing.get())) {
                file.made = std::move(existing);
                return;
            }
        }
    }
    if (!beginreplacement(file.staged, entrypath))
        refused(out, cannotcreate(entrypath));
}

// Closes entry i's file, put in place when it was staged, and remembers it
// with the name index it was written under.
void closeentry(entryfile &file, const std::string &entrypath, std::uint32_t i, std::uint32_t nameindex,
                const std::string &flatname, const std::string &archivepath, writtenfiles &written, report &out)
{
    // Asked only where it is kept: a call per entry that most file systems
    // never need.
    fileid id;
    bool known = written.keepentries && file.stream() && streamid(file.stream(), id);
    bool whole = file.made ? closewritten(file.made) : !file.staged.stream || commitstaged(file.staged);
    // A body cut short by an interruption is removed with its file; a whole
    // one stays.
    forgettemp(entrypath);
    if (!whole) {
        if (!file.unlooked || !refusedinplace(entrypath, i, flatname, written, archivepath, out))
            refused(out, cannotwrite(entrypath));
        return;
    }
    if (known)
        written.entries[id] = {i, nameindex};
}

