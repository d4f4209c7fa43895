#include "archive/arcunpack/arcunpack.h"

#include <map>

#include "archive/entryfile.h"
#include "common/console.h"
#include "common/copybytes.h"
#include "archive/listfile.h"
#include "archive/megformat.h"
#include "archive/meginspect.h"
#include "common/messages.h"
#include "common/files.h"
#include "common/names.h"
#include "common/stagedfile.h"

namespace {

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
    std::string_view flatname;
    for (std::uint32_t i = 0; i < index.count; ++i) {
        if (!nextentry(records, index, record, flatname, archivepath, out))
            return false;
        writelistentry(list.stream.get(), record.tag, listablename(std::string(flatname)));
    }
    // The renamed file keeps the identity of its temporary one.
    written.haslist = streamid(list.stream.get(), written.list);
    if (!commitstaged(list)) {
        failed(out, cannotwrite(listpath));
        return false;
    }
    return true;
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
    // Bodies written some other way may want any name at any time, so they
    // are given every name held; the loop here reads them again in step.
    run.archive = openarchive(run.archivepath, !run.options.scripted, run.index, out, !run.options.bodies);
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
    // An entry whose file an earlier one wrote under another name is told
    // with that name, so where names can alias they are all held.
    if (written.keepentries) {
        if (problem found = holdmegnames(run.archive.get(), run.index)) {
            failed(out, problemline(found, run.archivepath));
            return false;
        }
    }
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
bool unpackentry(unpackrun &run, std::uint32_t i, const megrecord &record, std::string_view name, report &out)
{
    const std::string flatname(name);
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
    if (options.bodies) {
        unpackstage stage{archivepath, dir, run.archive.get(), run.index, run.written};
        if (options.bodies(stage, out))
            return out.result;
    }
    megrecords records = readmegrecords(run.archive.get(), run.index);
    megrecord record;
    std::string_view flatname;
    std::uint64_t passed = 0;  // the bodies written or read past
    for (std::uint32_t i = 0; i < run.index.count; ++i) {
        if (!nextentry(records, run.index, record, flatname, archivepath, out) ||
            !unpackentry(run, i, record, flatname, out))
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
