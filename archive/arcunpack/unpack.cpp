#include "unpack.h"

#include "console.h"
#include "copybytes.h"
#include "listfile.h"
#include "megformat.h"
#include "megread.h"
#include "messages.h"
#include "platform.h"
#include "stagedfile.h"

outcome unpackarchive(const std::string &archivepath, const std::string &dir, report &out)
{
    // 1. The directory, made before the archive is looked for; it may exist.
    makedir(dir);

    // 2. The archive.
    std::uint64_t archivesize = 0;
    fileptr archive = openinput(archivepath, archivesize, out);
    if (!archive)
        return out.result;

    // 3. Header, name table and record table, all checked before any write.
    std::uint32_t count = 0;
    megindex index;
    std::string problem = readmegheader(archive.get(), archivesize, count);
    if (problem.empty()) {
        progress(out, "number of files: " + std::to_string(count));
        problem = readmegtables(archive.get(), archivesize, count, index);
    }
    if (!problem.empty()) {
        failed(out, "damaged archive " + archivepath + ": " + problem);
        return out.result;
    }

    // 4. The list file, one line per record.
    std::string listpath = joinpath(dir, listfilename);
    stagedfile list;
    if (!beginstaged(list, listpath)) {
        failed(out, cannotcreate(listpath));
        return out.result;
    }
    writelistcount(list.stream.get(), count);
    for (std::uint32_t i = 0; i < count; ++i)
        writelistentry(list.stream.get(), index.tags[i], listablename(index.flatnames[index.nameindices[i]]));
    if (!commitstaged(list)) {
        failed(out, cannotwrite(listpath));
        return out.result;
    }

    // 5. The bodies, read on in record order. A refused entry's body is still
    // read past, so the next one is found where it starts.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string &flatname = index.flatnames[index.nameindices[i]];
        std::uint64_t size = index.sizes[i];
        fileptr entry;
        std::string entrypath = joinpath(dir, flatname);
        if (const char *refusal = flatnameproblem(flatname)) {
            refused(out, "refused entry " + std::to_string(i) + " \"" + printable(flatname) + "\": " + refusal);
        } else {
            progress(out, "extracting: " + flatname);
            entry = openfile(entrypath, "wb");
            if (!entry)
                refused(out, cannotcreate(entrypath));
            else  // copybytes writes whole blocks: a stream buffer would only add a write per entry
                std::setvbuf(entry.get(), nullptr, _IONBF, 0);
        }
        if (copybytes(archive.get(), entry.get(), size) != size || std::ferror(archive.get())) {
            failed(out, cannotread(archivepath));
            return out.result;
        }
        if (entry && !closewritten(entry))
            refused(out, cannotwrite(entrypath));
    }
    return out.result;
}

void unpackbase(const std::string &base)
{
    report console = consolereport(true);
    unpackarchive(base + archivesuffix, base, console);
}
