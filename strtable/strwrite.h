// Writing a string table: count, records, values and keys, in one forward
// pass, section by section.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/fieldio.h"
#include "strtable/heldtable.h"
#include "strtable/strformat.h"

// Every key and value must be at most lengthmax long; values go out as one
// unit per byte, with a zero high byte, or as the units a wide table holds.
void writestrtable(fieldblock &table, const heldtable &entries);

// Lays out a record as the table holds it at at: tag, value length and key
// length, 32 bits each, low byte first. Inline, and a number a store where
// the machine is little-endian: the builder puts one for each entry it
// reads.
inline void putnumberat(char *at, std::uint32_t number)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(at, &number, sizeof number);
#else
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(number >> (8 * i));
#endif
}
inline void putrecord(char *at, std::uint32_t tag, std::uint32_t valuelength, std::uint32_t keylength)
{
    putnumberat(at, tag);
    putnumberat(at + 4, valuelength);
    putnumberat(at + 8, keylength);
}

// The sections around the values, for a writer that puts the values where
// they go as it reads them: the count and the records, and the keys.
void writetablerecords(fieldblock &table, const heldtable &entries);
void writetablekeys(fieldblock &table, const heldtable &entries);
