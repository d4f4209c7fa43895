// Writing a string table: count, records, values and keys, in one forward
// pass, section by section.
#pragma once

#include <cstdint>
#include <string>

#include "common/fieldio.h"
#include "strtable/heldtable.h"

// Every key and value must be at most lengthmax long; values go out as one
// unit per byte, with a zero high byte, or as the units a wide table holds.
void writestrtable(fieldblock &table, const heldtable &entries);

// Lays out a record as the table holds it at at: tag, value length and key
// length, 32 bits each, low byte first. Inline, byte by byte, so that the
// compiler makes each number one store: the builder puts one for each
// entry it reads.
constexpr std::size_t recordsize = 12;
inline void putrecord(char *at, std::uint32_t tag, std::uint32_t valuelength, std::uint32_t keylength)
{
    for (std::uint32_t number : {tag, valuelength, keylength}) {
        at[0] = static_cast<char>(number);
        at[1] = static_cast<char>(number >> 8);
        at[2] = static_cast<char>(number >> 16);
        at[3] = static_cast<char>(number >> 24);
        at += 4;
    }
}

// The sections around the values, for a writer that puts the values where
// they go as it reads them: the count and the records, and the keys.
void writetablerecords(fieldblock &table, const heldtable &entries);
void writetablekeys(fieldblock &table, const heldtable &entries);
