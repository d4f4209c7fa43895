#include "unpack.h"

#include <map>

#include "console.h"
#include "copybytes.h"
#include "listfile.h"
#include "megformat.h"
#include "meginspect.h"
#include "messages.h"
#include "platform.h"
#include "stagedfile.h"

namespace {

// The list file, one line per record. False, with the failure reported,
// when it could not be written.
bool writelist(const std::string &dir, const megindex &index, report &out)
{
    std::string listpath = joinpath(dir, listfilename);
    stagedfile list;
    if (!beginstaged(list, listpath)) {
        failed(out, cannotcreate(listpath));
        return false;
    }
    std::uint32_t count = static_cast<std::uint32_t>(index.tags.size());
    writelistcount(list.stream.get(), count);
    for (std::uint32_t i = 0; i < count; ++i)
        writelistentry(list.stream.get(), index.tags[i], listablename(index.flatnames[index.nameindices[i]]));
    if (!commitstaged(list)) {
        failed(out, cannotwrite(listpath));
        return false;
    }
    return true;
}

}  // namespace

outcome unpackarchive(const std::string &archivepath, const std::string &dir, report &out,
                      const unpackoptions &options)
{
    // 1. The directory, made before the archive is looked for, or else once
    // it has read cleanly; it may exist.
    if (options.makedirfirst)
        makedir(dir);

    // 2. The archive: header, name table and record table, all checked
    // before any write.
    megindex index;
    fileptr archive = openarchive(archivepath, true, index, out);
    if (!archive)
        return out.result;
    if (!options.makedirfirst)
        makedir(dir);

    // 3. The list file; a choice of entries leaves it alone.
    if (!options.names && !writelist(dir, index, out))
        return out.result;

    // The chosen names as flat names, each marked once an entry has it.
    std::map<std::string, bool> chosen;
    if (options.names)
        for (const std::string &name : *options.names)
            chosen.emplace(flatform(name), false);

    // 4. The bodies, read on in record order. A refused or unchosen entry's
    // body is still read past, so the next one is found where it starts.
    std::uint32_t count = static_cast<std::uint32_t>(index.tags.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string &flatname = index.flatnames[index.nameindices[i]];
        std::uint64_t size = index.sizes[i];
        fileptr entry;
        std::string entrypath = joinpath(dir, flatname);
        auto choice = chosen.find(flatname);
        if (choice != chosen.end())
            choice->second = true;
        bool wanted = !options.names || choice != chosen.end();
        const char *refusal = wanted ? flatnameproblem(flatname) : nullptr;
        if (refusal) {
            refused(out, refusedentry(out, i, flatname, archivepath, refusal));
        } else if (wanted) {
            entryprogress(out, "extracting: " + flatname);
            entry = openfile(entrypath, "wb");
            if (!entry)
                refused(out, cannotcreate(entrypath));
            else  // copybytes writes whole blocks: a stream buffer would only add a write per entry
                std::setvbuf(entry.get(), nullptr, _IONBF, 0);
        }
        std::uint64_t copied = copybytes(archive.get(), entry.get(), size);
        if (copied < size && entry && std::ferror(entry.get()))
            copied += copybytes(archive.get(), nullptr, size - copied);  // the write failed: read past the rest
        if (copied != size || std::ferror(archive.get())) {
            failed(out, cannotread(archivepath));
            return out.result;
        }
        if (entry && !closewritten(entry))
            refused(out, cannotwrite(entrypath));
    }
    if (options.names)
        for (const std::string &name : *options.names)
            if (!chosen[flatform(name)])
                refused(out, missingentry(archivepath, name));
    return out.result;
}

void unpackbase(const std::string &base)
{
    report console = consolereport(true);
    unpackarchive(base + archivesuffix, base, console);
}
