// Opening a string table for the work layer, its problems worded with its
// path, and listing it: the dumper, the PO dump and the check (strcheck.h)
// all read their table here, so all find the same damage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/report.h"
#include "strtable/strread.h"
#include "strtable/strunits.h"

// Opens the table at tablepath and checks it as openstrtable() does, to be
// read entry by entry through reader. A missing or damaged table fails the
// work with one line and gives false.
bool opentablefile(const std::string &tablepath, strreader &reader, report &out);

// Reads the whole table, with every unit of the values kept.
bool readunittablefile(const std::string &tablepath, unittable &table, report &out);

// One entry of a listing: every byte of its key and every unit of its value,
// two bytes each, low byte first, as the table holds them (where the tools
// read them, they cut both at a zero).
struct listedentry {
    std::uint32_t position = 0;
    std::uint32_t tag = 0;
    std::string_view key;
    std::string_view units;
};

// Reads the table whole, with every unit kept, and gives visit each entry
// in entry order. A missing or damaged table fails the work with one line
// and gives no entry.
outcome listtable(const std::string &tablepath, const std::function<void(const listedentry &)> &visit, report &out);
