#include "strtable/strwrite.h"

void writetablerecords(fieldblock &table, const heldtable &entries)
{
    putlong(table, entries.count);
    // The records' numbers laid out straight in the field block, a room at a
    // time: a call for each would cost more than the number's four bytes.
    constexpr std::size_t numbersmax = roommax / 4;
    for (const std::string &records : entries.records.blocks)
        for (std::size_t at = 0; at < records.size();) {
            char *room = reserveroom(table);
            char *end = room;
            for (std::size_t n = 0; n < numbersmax && at < records.size(); ++n) {
                std::uint32_t value = takegroups(records, at);
                for (int i = 0; i < 4; ++i)
                    *end++ = static_cast<char>(value >> (8 * i));
            }
            commitroom(table, end);
        }
}

void writetablekeys(fieldblock &table, const heldtable &entries)
{
    for (const std::string &keys : entries.keys.blocks)
        putbytes(table, keys);
}

void writestrtable(fieldblock &table, const heldtable &entries)
{
    writetablerecords(table, entries);
    for (const std::string &values : entries.values.blocks) {
        if (entries.wide)
            putbytes(table, values);
        else
            putunits(table, values);
    }
    writetablekeys(table, entries);
}
