#include "unpack.h"

#include "console.h"
#include "copybytes.h"
#include "listfile.h"
#include "megformat.h"
#include "megread.h"
#include "platform.h"
#include "stagedfile.h"

namespace {

// The list file must keep one line per entry that the packer can read back,
// even for an entry whose name it cannot carry.
std::string listablename(const std::string &flatname)
{
    if (flatname.empty())
        return "?";
    std::string listable = flatname;
    for (char &c : listable)
        if (c == '\r' || c == '\n')
            c = '?';
    return listable;
}

}  // namespace

void unpackarchive(const std::string &base)
{
    // 1. The directory, made before the archive is looked for; it may exist.
    makedir(base);

    // 2. The archive.
    std::string archivepath = base + archivesuffix;
    fileptr archive = openfile(archivepath, "rb");
    if (!archive) {
        say("FILE NOT FOUND");
        return;
    }
    std::uint64_t archivesize = 0;
    if (!streamsize(archive.get(), archivesize)) {
        say("cannot read " + archivepath);
        return;
    }

    // 3. Header, name table and record table, all checked before any write.
    std::uint32_t count = 0;
    megindex index;
    std::string problem = readmegheader(archive.get(), archivesize, count);
    if (problem.empty()) {
        say("number of files: " + std::to_string(count));
        problem = readmegtables(archive.get(), archivesize, count, index);
    }
    if (!problem.empty()) {
        say("damaged archive " + archivepath + ": " + problem);
        return;
    }

    // 4. The list file, one line per record.
    std::string listpath = joinpath(base, listfilename);
    stagedfile list;
    if (!beginstaged(list, listpath)) {
        say("cannot create " + listpath);
        return;
    }
    writelistcount(list.stream.get(), count);
    for (std::uint32_t i = 0; i < count; ++i)
        writelistentry(list.stream.get(), index.tags[i], listablename(index.flatnames[index.nameindices[i]]));
    if (!commitstaged(list)) {
        say("cannot write " + listpath);
        return;
    }

    // 5. The bodies, read on in record order. A refused entry's body is still
    // read past, so the next one is found where it starts.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string &flatname = index.flatnames[index.nameindices[i]];
        std::uint64_t size = index.sizes[i];
        fileptr entry;
        std::string entrypath = joinpath(base, flatname);
        if (const char *refusal = flatnameproblem(flatname)) {
            say("refused entry " + std::to_string(i) + " \"" + printable(flatname) + "\": " + refusal);
        } else {
            say("extracting: " + flatname);
            entry = openfile(entrypath, "wb");
            if (!entry)
                say("cannot create " + entrypath);
        }
        if (copybytes(archive.get(), entry.get(), size) != size || std::ferror(archive.get())) {
            say("cannot read " + archivepath);
            return;
        }
        if (entry) {
            FILE *stream = entry.release();
            bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
            if (std::fclose(stream) != 0 || !written)
                say("cannot write " + entrypath);
        }
    }
}
