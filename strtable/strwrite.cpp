#include "strtable/strwrite.h"

void writestrtable(fieldblock &table, const heldtable &entries)
{
    putlong(table, entries.count);
    for (const std::string &records : entries.records.blocks)
        for (std::size_t at = 0; at < records.size();)
            putlong(table, takegroups(records, at));
    for (const std::string &values : entries.values.blocks) {
        if (entries.wide)
            putbytes(table, values);
        else
            putunits(table, values);
    }
    for (const std::string &keys : entries.keys.blocks)
        putbytes(table, keys);
}
