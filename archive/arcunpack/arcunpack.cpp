#include "archive/arcunpack/arcunpack.h"

#include <map>
#include <unordered_map>
#include <utility>

#include "common/console.h"
#include "common/copybytes.h"
#include "archive/listfile.h"
#include "archive/megformat.h"
#include "archive/meginspect.h"
#include "common/messages.h"
#include "common/files.h"
#include "common/names.h"
#include "common/temporaries.h"
#include "common/stagedfile.h"

namespace {

// The list file and every file this run wrote into BASE, by identity, so
// that a name the system takes for one of them (another case, trailing dots,
// a short name, on Windows) is told apart from a file that was there before.
struct writtenfiles {
    fileid list;  // the one this run wrote, or the one a choice of entries leaves alone
    bool haslist = false;
    // The entry that last wrote each, and the name it was written under;
    // kept only where two names can be one file (see canalias).
    bool keepentries = true;
    std::unordered_map<fileid, std::pair<std::uint32_t, std::uint32_t>, fileidhash> entries;
    // Whether no name in BASE can be one of these files or an input of the
    // run: names cannot alias, the list file is this run's own, and no name
    // in BASE is an input. A name found taken then needs no look
    // (openentry).
    bool nonehere = false;
};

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

// The list file, one line per record, read from the archive at
// archivepath. False, with the failure reported, when it could not be
// written.
bool writelist(const std::string &dir, FILE *archive, const std::string &archivepath, const megindex &index,
               writtenfiles &written, report &out)
{
    std::string listpath = joinpath(dir, listfilename);
    stagedfile list;
    if (!beginstaged(list, listpath, out, stagedplace::inbase))
        return false;
    writelistcount(list.stream.get(), index.count);
    megrecords records = readmegrecords(archive, index);
    megrecord record;
    for (std::uint32_t i = 0; i < index.count; ++i) {
        if (!nextrecord(records, index, record, archivepath, out))
            return false;
        writelistentry(list.stream.get(), record.tag, listablename(std::string(flatnameat(index, record.nameindex))));
    }
    // The renamed file keeps the identity of its temporary one.
    written.haslist = streamid(list.stream.get(), written.list);
    if (!commitstaged(list)) {
        failed(out, cannotwrite(listpath));
        return false;
    }
    return true;
}

// Where an entry's body goes: a new file where nothing was, the file itself
// where this run wrote it before, or, where something else was, a staged
// file that replaces it by name once whole, so that a link, a FIFO or a
// device in its place is replaced and never written through. Neither, when
// the entry is refused.
struct entryfile {
    fileptr made;
    stagedfile staged{stagedway::straight};
    bool unlooked = false;  // staged with no look at what is in its place
    FILE *stream() const { return made ? made.get() : staged.stream.get(); }
};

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

// What the phases of one unpacking share.
struct unpackrun {
    std::string archivepath;
    std::string dir;
    unpackoptions options;
    megindex index;
    fileptr archive;
    writtenfiles written;
    bool expecttaken = false;  // the last entry's name was taken (openentry)
    // The chosen names as flat names, each marked once an entry has it.
    std::map<std::string, bool> chosen;
};

// 2. The archive: header, name table and record table, all checked before
// any write; then the directory, where it is made only once the archive has
// read cleanly. False, with the failure reported, when it does not read.
bool openunpacked(unpackrun &run, report &out)
{
    run.archive = openarchive(run.archivepath, !run.options.scripted, run.index, out);
    if (!run.archive)
        return false;
    if (run.options.scripted)
        progress(out, "number of files: " + std::to_string(run.index.count));
    if (!run.options.makedirfirst && !(run.options.scripted ? makedirs(run.dir) : makedir(run.dir))) {
        // It may exist already; what cannot be written into is told by the
        // first file that cannot be made.
    }
    return true;
}

// 3. The list file; a choice of entries leaves it alone, and no entry may
// write over it either. False, with the failure reported, when it could not
// be written.
bool putlistfile(unpackrun &run, report &out)
{
    writtenfiles &written = run.written;
    if (!run.options.names && !writelist(run.dir, run.archive.get(), run.archivepath, run.index, written, out))
        return false;
    if (run.options.names)
        written.haslist = lookat(joinpath(run.dir, listfilename), written.list) == pathkind::regular;
    written.keepentries = !written.haslist || canalias(run.dir, written.list);
    written.nonehere = !written.keepentries && !run.options.names;
    for (const runfile &input : out.inputs)
        written.nonehere = written.nonehere && nonameindir(input.path, input.id, run.dir);
    if (run.options.names)
        for (const std::string &name : *run.options.names)
            run.chosen.emplace(flatform(name), false);
    return true;
}

// 4. Entry i's body, read on from where the last one ended. A refused or
// unchosen entry's body is still read past, so the next one is found where
// it starts. False, with the failure reported, when the archive could not
// be read to its end.
bool unpackentry(unpackrun &run, std::uint32_t i, const megrecord &record, report &out)
{
    const std::string flatname(flatnameat(run.index, record.nameindex));
    std::uint64_t size = record.size;
    entryfile file;
    std::string entrypath = joinpath(run.dir, flatname);
    auto choice = run.chosen.find(flatname);
    if (choice != run.chosen.end())
        choice->second = true;
    bool wanted = !run.options.names || choice != run.chosen.end();
    const char *refusal = wanted ? flatnameproblem(flatname) : nullptr;
    if (refusal) {
        refuseentry(out, run.archivepath, i, flatname, refusal);
    } else if (wanted) {
        entryprogress(out, extracting(flatname));
        openentry(file, entrypath, i, flatname, run.index, run.written, run.expecttaken, run.archivepath, out);
        // copybytes writes whole blocks: a stream buffer would only add a write per entry
        if (file.made)
            std::setvbuf(file.made.get(), nullptr, _IONBF, 0);
    }
    FILE *archive = run.archive.get();
    std::uint64_t copied = copybytes(archive, file.stream(), size, nullptr);
    if (copied < size && file.stream() && std::ferror(file.stream()))
        copied += copybytes(archive, nullptr, size - copied, nullptr);  // the write failed: read past the rest
    if (copied != size || std::ferror(archive)) {
        // Short of an error of the system's, the file ended before its check said.
        failed(out, cannotread(run.archivepath, std::ferror(archive) ? lasterror : 0));
        return false;
    }
    if (file.stream())
        closeentry(file, entrypath, i, record.nameindex, flatname, run.archivepath, run.written, out);
    return true;
}

// 5. Each name given that no entry has, once, however often or in whichever
// form it was given.
void tellchosen(unpackrun &run, report &out)
{
    std::size_t met = 0;
    for (const auto &choice : run.chosen)
        met += choice.second ? 1 : 0;
    progress(out, "extracted " + std::to_string(met) + " of the " + std::to_string(run.chosen.size()) +
                      " names given");
    for (const std::string &name : *run.options.names)
        if (bool &found = run.chosen[flatform(name)]; !found) {
            refused(out, missingentry(run.archivepath, name));
            found = true;
        }
}

}  // namespace

outcome unpackarchive(const std::string &archivepath, const std::string &dir, report &out,
                      const unpackoptions &options)
{
    unpackrun run;
    run.archivepath = archivepath;
    run.dir = dir;
    run.options = options;
    // 1. The directory, made before the archive is looked for, or else once
    // it has read cleanly (2); it may exist.
    if (options.makedirfirst)
        makedir(dir);
    if (!openunpacked(run, out) || !putlistfile(run, out))
        return out.result;
    megrecords records = readmegrecords(run.archive.get(), run.index);
    megrecord record;
    std::uint64_t passed = 0;  // the bodies written or read past
    for (std::uint32_t i = 0; i < run.index.count; ++i) {
        if (!nextrecord(records, run.index, record, archivepath, out) || !unpackentry(run, i, record, out))
            return out.result;
        passed += record.size;
        workdone(out.meter, i + 1, run.index.count, passed, run.index.bodybytes);
    }
    if (options.names)
        tellchosen(run, out);
    return out.result;
}

void unpackbase(const std::string &base)
{
    workonbase(base, true,
               [](const std::string &name, report &out) { return unpackarchive(name + archivesuffix, name, out); });
}
