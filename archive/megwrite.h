// Writing an archive in the packer's layout: names and records in entry
// order, index and name index equal to the entry's position, the bodies
// back to back after the record table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/heldentries.h"

// The entries are those of the list file: one field each, the flat name.

// Where the record table starts for these entries: after the header and
// the name table.
std::uint64_t recordtableoffset(const heldentries &entries);

// The header, for count entries.
void writemegheader(FILE *archive, std::uint32_t count);

// The names of entries into the name table, after the header or the names
// before them; each flat name goes out as its stored name. Every name must
// be at most namelengthmax bytes.
void writemegnames(FILE *archive, const heldentries &entries);

// Room for count records, zero until writemegrecords() fills it in.
void writemegrecordroom(FILE *archive, std::uint32_t count);

// The fields of a record once its body is in.
struct megplaced {
    std::uint32_t tag = 0;
    std::uint32_t size = 0;
    std::uint32_t start = 0;
};

// The records of entries first, first + 1, and so on, written in their place
// in the record table at recordtable; the stream then goes back to where it
// was. False when a seek failed.
bool placemegrecords(FILE *archive, std::uint64_t recordtable, std::uint32_t first,
                     const std::vector<megplaced> &records);

// The records of an archive being written, placed a window at a time as
// their bodies go in: one seek back and one forward for every recordwindow
// records.
struct recordplacer {
    FILE *archive = nullptr;
    std::uint64_t table = 0;  // where the record table starts
    std::uint64_t start = 0;  // where the next body starts
    std::uint32_t first = 0;  // the position of the window's first record
    std::vector<megplaced> window;
};

// The next record, of a body of size bytes at placer.start, which must be
// within the start fields' reach; the window goes out when it is full or
// this is the last record. False when a seek failed.
bool placerecord(recordplacer &placer, std::uint32_t tag, std::uint64_t size, bool last);
