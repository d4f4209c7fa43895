// Reading a string table, checked against the file's real size before
// anything is allocated for it or written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "strformat.h"

// The count and records of a table, each entry's tag and lengths, with the
// sums of the lengths: the sizes of the values and keys sections.
struct tablelayout {
    std::vector<std::uint32_t> tags;
    std::vector<std::uint32_t> valuelengths;  // in 16-bit units
    std::vector<std::uint32_t> keylengths;    // in bytes
    std::uint64_t valueunits = 0;
    std::uint64_t keybytes = 0;
};

// Reads the count and the records from the start of the stream and checks
// that every value and key lies inside the file; the stream is left at the
// first value. Gives an empty string when all is well, else why the table is
// damaged.
std::string readtablelayout(FILE *stream, std::uint64_t filesize, tablelayout &layout);

// Reads the whole table from the start of the stream into table: values
// narrowed to their low bytes, keys and values cut at their first zero byte.
// Gives an empty string when all is well, else why the table is damaged.
std::string readstrtable(FILE *stream, std::uint64_t filesize, strtable &table);
