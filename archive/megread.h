// Reading an archive's header, name table and record table, checked against
// the archive's real size, and the tables' needs against the machine's
// memory, before anything is allocated or written.
//
// What most readers hold for the whole run is the flat names, in one
// buffer, and where each ends: eight bytes an entry and the names' bytes.
// The extractor holds them only where the records are not in name order:
// otherwise it keeps a few bytes for each block of names and reads the
// names again, in step with the records. The records are not held: they
// are read again, a window at a time, each time they are needed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"

// Where a block of names starts in the archive, the position of its first
// name, and a hash of its bytes as the first read of the table saw them.
struct megnameblock {
    std::uint64_t at = 0;
    std::uint32_t first = 0;
    std::uint64_t hash = 0;
};

struct megindex {
    std::uint32_t count = 0;
    // Whether names and ends hold every name; otherwise each record's name
    // is its own position's, read again in step (nextmegentry), and blocks
    // holds each block of names and, last, where the table ends.
    bool held = true;
    std::vector<megnameblock> blocks;
    std::string names;                // the flat names in name table order, back to back
    std::vector<std::uint64_t> ends;  // where each name ends in names
    std::uint64_t records = 0;        // where the record table starts in the archive
    std::uint64_t bodies = 0;         // where the first body starts
    std::uint64_t bodybytes = 0;      // the bodies' sizes summed
};

// The flat name at position i of the name table; i must be below count and
// the names held.
std::string_view flatnameat(const megindex &index, std::uint32_t i);

// Each reader gives a problem (problem.h) that is none when all is well; the
// caller words it with the archive's path. The stream must sit where the
// part begins.
problem readmegheader(FILE *archive, std::uint64_t archivesize, std::uint32_t &count);

// Reads the name table that follows the header and checks the record table
// after it: every name index below count, the bodies inside the file. The
// stream is left at the first body.
problem readmegtables(FILE *archive, std::uint64_t archivesize, std::uint32_t count, megindex &index);

// The same, with the same checks and refusals, but where every record's name
// index is its position (as the packer writes every archive) the names are
// not held: nextmegentry reads them again with the records.
problem readmegtablesinstep(FILE *archive, std::uint64_t archivesize, std::uint32_t count, megindex &index);

// Holds every name of an index whose names were not held, as readmegtables()
// holds them, for a reader that wants an earlier name again. The stream must
// sit at the first body, and is left there.
problem holdmegnames(FILE *archive, megindex &index);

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
    // Where the names are not held: the next record's position, the names
    // of the block read again (positions first to end) and where each ends,
    // the next block to read, and the bytes of a block as stored.
    std::uint32_t position = 0;
    std::string names;
    std::vector<std::uint32_t> ends;
    std::uint32_t first = 0, end = 0;
    std::size_t block = 0;
    std::string raw;
};

megrecords readmegrecords(FILE *archive, const megindex &index);

// The next record. False when the archive could not be read again as it was
// checked (it changed, or a read or seek failed); then no record is given.
bool nextmegrecord(megrecords &records, const megindex &index, megrecord &record);

// The next record and its flat name, held or read again in step, the name
// good until the next call. False as nextmegrecord() says, and also when a
// block of names read again is not the one the first read saw.
bool nextmegentry(megrecords &records, const megindex &index, megrecord &record, std::string_view &flatname);
