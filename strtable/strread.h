// Reading a string table, checked against the file's real size, and what is
// held against the machine's memory, before anything is allocated for it or
// written.
//
// Records, values and keys are each in entry order, so the dumper reads the
// table through three streams over the one file, one at each part, in step:
// what it holds is one entry at a time, whatever the table's size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/platform.h"
#include "strtable/strformat.h"

// The line for a table that is damaged: "damaged string table PATH: why".
std::string damagedtable(const std::string &path, const std::string &problem);

// One part of the table, its values or its keys, read through its own
// stream a large block at a time: a table of many short entries costs one
// read call per block, not one per field.
struct tablesection {
    fileptr stream;
    std::vector<char> block;
    std::size_t at = 0;
    std::size_t filled = 0;
    bool ended = false;  // the file ended before the section did
};

struct strreader {
    fileptr records;
    tablesection values;
    tablesection keys;
    std::uint32_t count = 0;
    std::uint32_t left = 0;             // records not yet read into the window
    std::vector<std::uint32_t> window;  // the fields of the next few records
    std::size_t at = 0;
    // The values' and keys' bytes as the table holds them: of every entry,
    // and of the entries read so far.
    std::uint64_t fieldbytes = 0;
    std::uint64_t fieldsread = 0;
};

// Checks the table read through stream, which sits at its start, against
// filesize (every record, value and key inside the file, and the longest
// entry within the machine's memory), then opens path twice more for the
// values and the keys; reader takes stream. Gives an empty string, or the
// one line that says what is wrong with the table at path.
std::string openstrtable(fileptr stream, const std::string &path, std::uint64_t filesize, strreader &reader);

// The next entry: the value narrowed to the low byte of each unit, key and
// value cut at their first zero byte. With lost, also whether any unit of
// the value had a high byte other than zero, which narrowing loses. Only for
// count entries.
void readstrentry(strreader &reader, std::uint32_t &tag, std::string &key, std::string &value, bool *lost = nullptr);

// The next entry as the table holds it: every byte of its key and every
// unit of its value, two bytes each, low byte first, none cut. Only for
// count entries.
void readstrunits(strreader &reader, std::uint32_t &tag, std::string &key, std::string &units);

// After the entries: an empty string, or the one line that says the table
// at path could not be read again as it was checked.
std::string strreadproblem(const strreader &reader, const std::string &path);

// The count and records of a table held whole, each entry's tag and
// lengths, with the sums of the lengths: the sizes of the values and keys
// sections.
struct tablelayout {
    std::vector<std::uint32_t> tags;
    std::vector<std::uint32_t> valuelengths;  // in 16-bit units
    std::vector<std::uint32_t> keylengths;    // in bytes
    std::uint64_t valueunits = 0;
    std::uint64_t keybytes = 0;
};

// Reads the count and the records from the start of the stream, checked as
// openstrtable() checks them, and holds them in layout; the stream is left
// at the first value. Gives an empty string, or the one line that says what
// is wrong with the table at path (records that need more memory than the
// machine has among it).
std::string readtablelayout(FILE *stream, const std::string &path, std::uint64_t filesize, tablelayout &layout);
