#include "megread.h"

#include "fieldio.h"
#include "megformat.h"
#include "messages.h"

namespace {

std::string shortheader() { return "it is shorter than its " + std::to_string(headersize) + "-byte header"; }

}  // namespace

std::string readmegheader(FILE *archive, std::uint64_t archivesize, std::uint32_t &count)
{
    if (archivesize < headersize)
        return shortheader();
    count = readlong(archive);
    skip(archive, 4);  // the second copy of the count, which nothing reads
    return streamproblem(archive);
}

std::string readmegtables(FILE *archive, std::uint64_t archivesize, std::uint32_t count, megindex &index,
                          std::vector<std::uint32_t> *starts)
{
    // The sums below count on the header lying inside the file.
    if (archivesize < headersize)
        return shortheader();
    // Every entry needs at least a name length and a record; a count that
    // cannot fit is refused before anything is allocated for it.
    std::uint64_t at = headersize;
    if ((archivesize - at) / (namelengthsize + recordsize) < count)
        return std::to_string(count) + " entries cannot fit in " + std::to_string(archivesize) + " bytes";

    index.flatnames.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (archivesize - at < namelengthsize)
            return "the name table runs past the end of the file";
        unsigned length = readint(archive);
        at += namelengthsize;
        if (archivesize - at < length)
            return "name " + std::to_string(i) + " runs past the end of the file";
        index.flatnames.push_back(readstrname(archive, static_cast<std::int32_t>(length)));
        at += length;
    }

    if ((archivesize - at) / recordsize < count)
        return "the record table runs past the end of the file";
    at += recordsize * count;
    index.tags.reserve(count);
    index.sizes.reserve(count);
    index.nameindices.reserve(count);
    std::uint64_t bodies = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        index.tags.push_back(readlong(archive));
        skip(archive, 4);  // index
        index.sizes.push_back(readlong(archive));
        if (starts)
            starts->push_back(readlong(archive));
        else
            skip(archive, 4);  // start: bodies are found by reading on
        index.nameindices.push_back(readlong(archive));
        if (index.nameindices.back() >= count)
            return "record " + std::to_string(i) + " selects name " + std::to_string(index.nameindices.back()) +
                   " of " + std::to_string(count);
        bodies += index.sizes.back();
    }
    if (bodies > archivesize - at)
        return "the bodies run past the end of the file";
    return streamproblem(archive);
}
