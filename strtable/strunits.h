// A string table with every unit of its values kept: the form the PO file
// travels in. The values and keys sections are held as they lie in the file,
// one buffer each, so reading and writing them copies bytes and nothing is
// narrowed or cut.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/fieldio.h"
#include "common/problem.h"
#include "strtable/strread.h"

struct unittable {
    tablelayout layout;
    std::string values;  // every value's units, two bytes each, low byte first
    std::string keys;    // every key's bytes
};

// Reads the whole table from the start of the stream, its layout checked as
// readtablelayout checks it, and what it holds against the machine's
// memory. Gives no problem, or what is wrong with the table.
problem readunittable(FILE *stream, std::uint64_t filesize, unittable &table);

// Appends an entry; valuebytes holds its units as the values section does.
// The caller keeps each length within lengthmax and the count within 32 bits.
void addunitentry(unittable &table, std::uint32_t tag, const std::string &key, const std::string &valuebytes);

// Count, records, values and keys, in one forward pass.
void writeunittable(fieldblock &out, const unittable &table);
