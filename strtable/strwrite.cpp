#include "strwrite.h"

#include "fieldio.h"
#include "strformat.h"

void writestrtable(FILE *stream, const heldentries &table)
{
    // Each part is one walk over the held entries.
    std::uint32_t tag;
    std::string_view fields[2];
    writelong(stream, table.count);
    entryreader reader = readentries(table);
    for (std::uint32_t i = 0; i < table.count; ++i) {
        nextentry(reader, tag, fields, 2);
        writelong(stream, tag);
        writelong(stream, static_cast<std::uint32_t>(fields[valuefield].size()));
        writelong(stream, static_cast<std::uint32_t>(fields[keyfield].size()));
    }
    reader = readentries(table);
    for (std::uint32_t i = 0; i < table.count; ++i) {
        nextentry(reader, tag, fields, 2);
        writeinpieces(stream, fields[valuefield], writeunistr);
    }
    reader = readentries(table);
    for (std::uint32_t i = 0; i < table.count; ++i) {
        nextentry(reader, tag, fields, 2);
        writeinpieces(stream, fields[keyfield], writestr);
    }
}
