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
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/problem.h"
#include "strtable/strformat.h"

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
    std::uint32_t left = 0;    // records not yet read into the window
    std::vector<char> window;  // the next records as the table holds them, a large block at a time
    std::size_t at = 0;
    std::string narrowed;   // the value last read, narrowed
    // The value last read holds no zero, CR or LF byte: it is whole and one
    // line. False when that is not known.
    bool plainvalue = false;
    std::string straddled;  // the key last read, when it lay across two blocks
    // The values' and keys' bytes as the table holds them: of every entry,
    // and of the entries read so far.
    std::uint64_t fieldbytes = 0;
    std::uint64_t fieldsread = 0;
};

// Another stream over the table's file and the size that file has now;
// nullptr, the system's error standing, when it cannot be opened. The work
// layer opens the table's path again; the format code never sees the path.
using tablereopen = std::function<fileptr(std::uint64_t &size)>;

// Checks the table read through stream, which sits at its start, against
// filesize (every record, value and key inside the file, and the longest
// entry within the machine's memory), then has reopen open the file twice
// more, for the values and the keys, and checks that it is still of
// filesize bytes; reader takes stream. Gives no problem, or what is wrong
// with the table.
problem openstrtable(fileptr stream, std::uint64_t filesize, const tablereopen &reopen, strreader &reader);

// The next entry: the value narrowed to the low byte of each unit, key and
// value cut at their first zero byte. With lost, also whether any unit of
// the value had a high byte other than zero, which narrowing loses. Only for
// count entries.
void readstrentry(strreader &reader, std::uint32_t &tag, std::string &key, std::string &value, bool *lost = nullptr);

// The same, as views into the reader's own blocks, without a copy of a key
// that lies whole in its block: they hold until the next entry is read.
void readstrviews(strreader &reader, std::uint32_t &tag, std::string_view &key, std::string_view &value,
                  bool *lost = nullptr);

// The next entry as the table holds it: every byte of its key and every
// unit of its value, two bytes each, low byte first, none cut. Only for
// count entries.
void readstrunits(strreader &reader, std::uint32_t &tag, std::string &key, std::string &units);

// After the entries: no problem, or that the table could not be read again
// as it was checked (unreadable).
problem strreadproblem(const strreader &reader);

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
// at the first value. Gives no problem, or what is wrong with the table
// (records that need more memory than the machine has among it).
problem readtablelayout(FILE *stream, std::uint64_t filesize, tablelayout &layout);
