#include "strwrite.h"

#include "strformat.h"

void writestrtable(fieldblock &table, const heldentries &entries)
{
    // Each section is one walk over the held entries.
    std::uint32_t tag;
    std::string_view fields[2];
    putlong(table, entries.count);
    entryreader reader = readentries(entries);
    for (std::uint32_t i = 0; i < entries.count; ++i) {
        nextentry(reader, tag, fields, 2);
        putlong(table, tag);
        putlong(table, static_cast<std::uint32_t>(fields[valuefield].size()));
        putlong(table, static_cast<std::uint32_t>(fields[keyfield].size()));
    }
    reader = readentries(entries);
    for (std::uint32_t i = 0; i < entries.count; ++i) {
        nextentry(reader, tag, fields, 2);
        putunits(table, fields[valuefield]);
    }
    reader = readentries(entries);
    for (std::uint32_t i = 0; i < entries.count; ++i) {
        nextentry(reader, tag, fields, 2);
        putbytes(table, fields[keyfield]);
    }
}
