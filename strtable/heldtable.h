// The builder's entries, held as the table's own three parts so that writing
// the table walks each part once, block by block, and never searches a field
// for its end. Each part is held about as compactly as the text form holds
// it: a record is its tag, its value's length and its key's length in 7-bit
// groups (heldentries.h), no more bytes than the tag's digits and, for
// lengths under 128, one byte each where the text has a separator or a line
// break; a longer field's length takes a few bytes more, next to a field a
// hundred times their size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/heldentries.h"
#include "strtable/strformat.h"

struct heldtable {
    heldblocks records;  // each entry's tag, value length and key length
    heldblocks values;   // every value's bytes back to back, one byte for each unit
    heldblocks keys;     // every key's bytes back to back
    std::uint32_t count = 0;
    std::uint64_t checked = 0;  // for heldfits()
    // The values are held as units, two bytes each, low byte first, rather
    // than a byte for each: a text form read as UTF-8.
    bool wide = false;
    // The units of values that went straight to the table being written
    // instead of into values (readtextform's valuesout).
    std::uint64_t unitsput = 0;
};

// Whether what the table holds still fits in the machine's memory. Values
// put straight out count as if held, a block at a time, so that a text form
// is refused alike whichever way its values go.
bool heldfits(heldtable &table);

// Blocks to append the next entry's key and value to; addtableentry() then
// adds the record of the key appended, already cut at its first zero byte
// (cutfield), and of its value (held or put out), both of lengths a record
// holds.
std::string &keyblock(heldtable &table);
std::string &valueblock(heldtable &table);
void addtableentry(heldtable &table, std::uint32_t tag, std::uint32_t valuelength, std::uint32_t keylength);

// Whether a record holds these lengths (a value's in units).
inline bool recordholds(std::uint64_t keylength, std::uint64_t valuelength)
{
    return keylength <= lengthmax && valuelength <= lengthmax;
}

// The entries back in order, each key and value lying whole in one block.
struct tablereader {
    const heldtable *table = nullptr;
    std::size_t record[2] = {0, 0};  // block and place in the records
    std::size_t value[2] = {0, 0};
    std::size_t key[2] = {0, 0};
};

tablereader readtable(const heldtable &table);

// Only for the held count of entries. A wide table's value is its units.
void nexttableentry(tablereader &reader, std::uint32_t &tag, std::string_view &key, std::string_view &value);
