// Reading an archive's header, name table and record table, checked against
// the archive's real size, and the tables' needs against the machine's
// memory, before anything is allocated or written.
//
// What the extractor holds for the whole run is the flat names, in one
// buffer, and where each ends: eight bytes an entry and the names' bytes.
// The records are not held: they are read again, a window at a time, each
// time they are needed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"

struct megindex {
    std::uint32_t count = 0;
    std::string names;                // the flat names in name table order, back to back
    std::vector<std::uint64_t> ends;  // where each name ends in names
    std::uint64_t records = 0;        // where the record table starts in the archive
    std::uint64_t bodies = 0;         // where the first body starts
    std::uint64_t bodybytes = 0;      // the bodies' sizes summed
};

// The flat name at position i of the name table; i must be below count.
std::string_view flatnameat(const megindex &index, std::uint32_t i);

// Each reader gives a problem (problem.h) that is none when all is well; the
// caller words it with the archive's path. The stream must sit where the
// part begins.
problem readmegheader(FILE *archive, std::uint64_t archivesize, std::uint32_t &count);

// Reads the name table that follows the header and checks the record table
// after it: every name index below count, the bodies inside the file. The
// stream is left at the first body.
problem readmegtables(FILE *archive, std::uint64_t archivesize, std::uint32_t count, megindex &index);

// The fields of a record that the extractor uses, and the start field,
// which nothing trusts (it is only shown).
struct megrecord {
    std::uint32_t tag = 0;
    std::uint32_t size = 0;
    std::uint32_t start = 0;
    std::uint32_t nameindex = 0;
};

// The records in record order, read from the archive's own stream a window
// at a time. Between windows the stream goes back to where it was, so the
// caller reads the bodies from it in step, with two seeks a window.
struct megrecords {
    FILE *archive = nullptr;
    std::uint64_t next = 0;  // where the next window starts
    std::uint32_t left = 0;  // records not yet read into a window
    std::vector<megrecord> window;
    std::size_t at = 0;
};

megrecords readmegrecords(FILE *archive, const megindex &index);

// The next record. False when the archive could not be read again as it was
// checked (it changed, or a read or seek failed); then no record is given.
bool nextmegrecord(megrecords &records, const megindex &index, megrecord &record);
