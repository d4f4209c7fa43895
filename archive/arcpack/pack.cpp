#include "pack.h"

#include <vector>

#include "console.h"
#include "copybytes.h"
#include "fieldio.h"
#include "listfile.h"
#include "megformat.h"
#include "platform.h"
#include "stagedfile.h"

namespace {

void writerecords(FILE *archive, const std::vector<std::uint32_t> &tags, const std::vector<std::uint32_t> &sizes,
                  const std::vector<std::uint32_t> &starts)
{
    for (std::uint32_t i = 0; i < tags.size(); ++i) {
        writelong(archive, tags[i]);
        writelong(archive, i);
        writelong(archive, sizes[i]);
        writelong(archive, starts[i]);
        writelong(archive, i);
    }
}

}  // namespace

void packarchive(const std::string &base)
{
    // 1. The list file, read whole; every name is checked before the archive
    // is begun.
    std::string listpath = joinpath(base, listfilename);
    std::vector<std::uint32_t> tags;
    std::vector<std::string> flatnames;
    {
        fileptr list = openfile(listpath, "rb");
        if (!list) {
            say("cannot open " + listpath);
            return;
        }
        std::string problem = readlist(list.get(), listpath, tags, flatnames);
        if (!problem.empty()) {
            say(problem);
            return;
        }
    }
    std::uint32_t count = static_cast<std::uint32_t>(flatnames.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const char *refusal = flatnameproblem(flatnames[i]);
        if (!refusal && flatnames[i].size() > namelengthmax)
            refusal = "the name is longer than 65535 bytes";
        if (refusal) {
            say("refused entry " + std::to_string(i) + " \"" + printable(flatnames[i]) + "\": " + refusal);
            return;
        }
    }

    // 2. Header, name table and the record table with its size and start
    // fields still zero, into a temporary file beside BASE.meg.
    std::string archivepath = base + archivesuffix;
    stagedfile staged;
    if (!beginstaged(staged, archivepath)) {
        say("cannot create " + archivepath);
        return;
    }
    FILE *archive = staged.stream.get();
    writelong(archive, count);
    writelong(archive, count);
    for (const std::string &flatname : flatnames) {
        writeint(archive, static_cast<unsigned>(flatname.size()));
        writename(archive, flatname.data(), static_cast<std::int32_t>(flatname.size()));
    }
    std::uint64_t recordtable = headersize;
    for (const std::string &flatname : flatnames)
        recordtable += namelengthsize + flatname.size();
    std::vector<std::uint32_t> sizes(count), starts(count);
    writerecords(archive, tags, sizes, starts);

    // 3. The bodies, back to back. Their sizes and starts fill the record
    // table once all are in: one seek back instead of two seeks per entry.
    std::uint64_t start = recordtable + recordsize * count;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string entrypath = joinpath(base, flatnames[i]);
        fileptr entry = openfile(entrypath, "rb");
        if (!entry) {
            say("cannot open " + entrypath);
            return;
        }
        say("writing: " + entrypath);
        // copybytes reads whole blocks: a stream buffer would only cost a
        // look at the file to size it.
        std::setvbuf(entry.get(), nullptr, _IONBF, 0);
        std::uint64_t size = copybytes(entry.get(), archive, unbounded);
        if (std::ferror(entry.get())) {
            say("cannot read " + entrypath);
            return;
        }
        if (size > fieldmax) {
            say(entrypath + " is larger than the 4294967295 bytes an entry can hold");
            return;
        }
        if (start > fieldmax) {
            say(archivepath + " would grow past the 4294967295 bytes its start fields can reach");
            return;
        }
        // Flushed after each body, so a write error is named at the entry
        // that met it.
        if (std::fflush(archive) != 0 || std::ferror(archive)) {
            say("cannot write " + archivepath);
            return;
        }
        sizes[i] = static_cast<std::uint32_t>(size);
        starts[i] = static_cast<std::uint32_t>(start);
        start += size;
    }
    if (!streamseek(archive, recordtable)) {
        say("cannot write " + archivepath);
        return;
    }
    writerecords(archive, tags, sizes, starts);

    // 4. Only a whole archive replaces BASE.meg.
    if (!commitstaged(staged))
        say("cannot write " + archivepath);
}
