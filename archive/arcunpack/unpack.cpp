#include "unpack.h"

#include <cctype>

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
    // Reading drops whitespace before a name, and a name of whitespace only
    // would take the next line with it.
    for (std::size_t i = 0; i < listable.size() && iswhite(static_cast<unsigned char>(listable[i])); ++i)
        listable[i] = '?';
    return listable;
}

// An entry of that name would overwrite the list file just written. Windows
// folds case and drops dots and blanks at the end of a name, so every name it
// would take for the list file is refused, on every platform alike.
bool islistfilename(const std::string &flatname)
{
    const std::string list = listfilename;
    std::size_t length = flatname.find_last_not_of(". ") + 1;
    if (length != list.size())
        return false;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(flatname[i])) != std::tolower(static_cast<unsigned char>(list[i])))
            return false;
    return true;
}

}  // namespace

void unpackarchive(const std::string &base)
{
    // 1. The directory, made before the archive is looked for; it may exist.
    makedir(base);

    // 2. The archive.
    std::string archivepath = base + archivesuffix;
    std::uint64_t archivesize = 0;
    fileptr archive = openinput(archivepath, archivesize);
    if (!archive)
        return;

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
        const char *refusal = flatnameproblem(flatname);
        if (!refusal && islistfilename(flatname))
            refusal = "the name is the list file's";
        if (refusal) {
            say("refused entry " + std::to_string(i) + " \"" + printable(flatname) + "\": " + refusal);
        } else {
            say("extracting: " + flatname);
            entry = openfile(entrypath, "wb");
            if (!entry)
                say("cannot create " + entrypath);
            else  // copybytes writes whole blocks: a stream buffer would only add a write per entry
                std::setvbuf(entry.get(), nullptr, _IONBF, 0);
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
