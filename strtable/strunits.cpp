#include "strtable/strunits.h"

#include "common/fieldio.h"
#include "common/messages.h"
#include "common/files.h"

problem readunittable(FILE *stream, std::uint64_t filesize, unittable &table)
{
    if (problem found = readtablelayout(stream, filesize, table.layout))
        return found;
    const tablelayout &layout = table.layout;
    std::uint64_t need = tablerecordsize * layout.tags.size() + unitsize * layout.valueunits + layout.keybytes;
    if (!fitsinmemory(need))
        return memoryneeded(need);
    table.values = readinpieces(stream, unitsize * layout.valueunits, readbytes);
    table.keys = readinpieces(stream, layout.keybytes, readbytes);
    return streamdamage(stream, problemkind::damagedtable);
}

void addunitentry(unittable &table, std::uint32_t tag, const std::string &key, const std::string &valuebytes)
{
    // The record holds units, not bytes: a value of 6 bytes is entered as 3.
    std::uint64_t units = valuebytes.size() / unitsize;
    table.layout.tags.push_back(tag);
    table.layout.valuelengths.push_back(static_cast<std::uint32_t>(units));
    table.layout.keylengths.push_back(static_cast<std::uint32_t>(key.size()));
    table.layout.valueunits += units;
    table.layout.keybytes += key.size();
    table.values += valuebytes;
    table.keys += key;
}

void writeunittable(fieldblock &out, const unittable &table)
{
    const tablelayout &layout = table.layout;
    putlong(out, static_cast<std::uint32_t>(layout.tags.size()));
    for (std::size_t i = 0; i < layout.tags.size(); ++i) {
        putlong(out, layout.tags[i]);
        putlong(out, layout.valuelengths[i]);
        putlong(out, layout.keylengths[i]);
    }
    putbytes(out, table.values);
    putbytes(out, table.keys);
}
