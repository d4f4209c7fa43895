#include "strtable/heldtable.h"

#include "strtable/strformat.h"

bool heldfits(heldtable &table)
{
    // Held values grow a block of a mebibyte at a time, and the system is
    // asked only when the sum has grown: values put out count the same way.
    constexpr std::uint64_t heldblock = 1u << 20;
    std::uint64_t put = table.wide ? unitsize * table.unitsput : table.unitsput;
    put = (put + heldblock - 1) & ~(heldblock - 1);
    return heldfits(heldbytes(table.records) + heldbytes(table.values) + put + heldbytes(table.keys), table.checked);
}

namespace {

// The 7-bit groups of appendgroups(), at at; gives the end.
constexpr std::size_t groupsmax = 5;  // of a 32-bit number
char *putgroups(char *at, std::uint32_t value)
{
    for (; value >= 0x80; value >>= 7)
        *at++ = static_cast<char>(0x80 | (value & 0x7F));
    *at++ = static_cast<char>(value);
    return at;
}

}  // namespace

std::string &keyblock(heldtable &table) { return lastblock(table.keys); }
std::string &valueblock(heldtable &table) { return lastblock(table.values); }

void addtableentry(heldtable &table, std::uint32_t tag, std::uint32_t valuelength, std::uint32_t keylength)
{
    // The record laid out here and appended once: three appends of a byte
    // or two each cost more than the entry's whole key.
    char record[3 * groupsmax];
    char *at = putgroups(record, tag);
    at = putgroups(at, valuelength);
    at = putgroups(at, keylength);
    lastblock(table.records).append(record, static_cast<std::size_t>(at - record));
    ++table.count;
}

tablereader readtable(const heldtable &table)
{
    tablereader reader;
    reader.table = &table;
    return reader;
}

namespace {

// The next n bytes of a part; a field lies whole in one block, so n bytes
// that are not left in this block begin the next.
std::string_view take(const heldblocks &part, std::size_t (&at)[2], std::size_t n)
{
    if (at[1] + n > part.blocks[at[0]].size()) {
        ++at[0];
        at[1] = 0;
    }
    std::string_view field(part.blocks[at[0]].data() + at[1], n);
    at[1] += n;
    return field;
}

}  // namespace

void nexttableentry(tablereader &reader, std::uint32_t &tag, std::string_view &key, std::string_view &value)
{
    const heldtable &table = *reader.table;
    if (reader.record[1] == table.records.blocks[reader.record[0]].size()) {
        ++reader.record[0];
        reader.record[1] = 0;
    }
    const std::string &records = table.records.blocks[reader.record[0]];
    tag = takegroups(records, reader.record[1]);
    std::uint32_t valuelength = takegroups(records, reader.record[1]);
    std::uint32_t keylength = takegroups(records, reader.record[1]);
    value = take(table.values, reader.value, table.wide ? unitsize * valuelength : valuelength);
    key = take(table.keys, reader.key, keylength);
}
