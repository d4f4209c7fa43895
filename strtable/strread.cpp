#include "strread.h"

#include <utility>

#include "fieldio.h"
#include "messages.h"

std::string readtablelayout(FILE *stream, std::uint64_t filesize, tablelayout &layout)
{
    if (filesize < countsize)
        return "it is shorter than its " + std::to_string(countsize) + "-byte count";
    std::uint32_t count = readlong(stream);

    // Every entry needs a record; a count that cannot fit is refused before
    // anything is allocated for it.
    std::uint64_t at = countsize;
    if ((filesize - at) / tablerecordsize < count)
        return std::to_string(count) + " entries cannot fit in " + std::to_string(filesize) + " bytes";
    at += tablerecordsize * count;

    // Each value and key must end inside the file. The running ends are
    // checked entry by entry, so they stay near the file size and cannot wrap.
    layout.tags.reserve(count);
    layout.valuelengths.reserve(count);
    layout.keylengths.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        layout.tags.push_back(readlong(stream));
        layout.valuelengths.push_back(readlong(stream));
        layout.keylengths.push_back(readlong(stream));
        at += unitsize * layout.valuelengths.back();
        if (at > filesize)
            return "the value of entry " + std::to_string(i) + " runs past the end of the file";
        layout.valueunits += layout.valuelengths.back();
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        at += layout.keylengths[i];
        if (at > filesize)
            return "the key of entry " + std::to_string(i) + " runs past the end of the file";
        layout.keybytes += layout.keylengths[i];
    }
    return std::string();
}

std::string readstrtable(FILE *stream, std::uint64_t filesize, strtable &table)
{
    tablelayout layout;
    std::string problem = readtablelayout(stream, filesize, layout);
    if (!problem.empty())
        return problem;
    table.tags = std::move(layout.tags);

    table.values.reserve(table.tags.size());
    for (std::uint32_t length : layout.valuelengths) {
        table.values.push_back(readinpieces(stream, length, readunibytes));
        cutatzero(table.values.back());
    }
    table.keys.reserve(table.tags.size());
    for (std::uint32_t length : layout.keylengths) {
        table.keys.push_back(readinpieces(stream, length, readbytes));
        cutatzero(table.keys.back());
    }

    return streamproblem(stream);
}
