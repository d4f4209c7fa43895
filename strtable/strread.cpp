#include "strread.h"

#include "fieldio.h"
#include "messages.h"

std::string readstrtable(FILE *stream, std::uint64_t filesize, strtable &table)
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
    std::vector<std::uint32_t> valuelengths, keylengths;
    table.tags.reserve(count);
    valuelengths.reserve(count);
    keylengths.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        table.tags.push_back(readlong(stream));
        valuelengths.push_back(readlong(stream));
        keylengths.push_back(readlong(stream));
        at += unitsize * valuelengths.back();
        if (at > filesize)
            return "the value of entry " + std::to_string(i) + " runs past the end of the file";
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        at += keylengths[i];
        if (at > filesize)
            return "the key of entry " + std::to_string(i) + " runs past the end of the file";
    }

    table.values.reserve(count);
    for (std::uint32_t length : valuelengths) {
        table.values.push_back(readinpieces(stream, length, readunibytes));
        cutatzero(table.values.back());
    }
    table.keys.reserve(count);
    for (std::uint32_t length : keylengths) {
        table.keys.push_back(readinpieces(stream, length, readbytes));
        cutatzero(table.keys.back());
    }

    return streamproblem(stream);
}
