#include "megwrite.h"

#include "fieldio.h"
#include "megformat.h"

std::uint64_t recordtableoffset(const std::vector<std::string> &flatnames)
{
    std::uint64_t offset = headersize;
    for (const std::string &flatname : flatnames)
        offset += namelengthsize + flatname.size();
    return offset;
}

void writemegnames(FILE *archive, const std::vector<std::string> &flatnames)
{
    std::uint32_t count = static_cast<std::uint32_t>(flatnames.size());
    writelong(archive, count);
    writelong(archive, count);
    for (const std::string &flatname : flatnames) {
        writeint(archive, static_cast<unsigned>(flatname.size()));
        writename(archive, flatname.data(), static_cast<std::int32_t>(flatname.size()));
    }
}

void writemegrecords(FILE *archive, const std::vector<std::uint32_t> &tags, const std::vector<std::uint32_t> &sizes,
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
