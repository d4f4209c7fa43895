// Little-endian fields and counted strings, one stream at a time.
//
// The codec never opens, positions or closes a stream and never looks at its
// end-of-file or error state: the caller checks the stream once per phase.
// Every count comes from the caller; a count of 0 or less reads or writes
// nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/problem.h"

// Writers.
void writeint(FILE *stream, unsigned value);          // 16 bits; higher bits are dropped
void writelong(FILE *stream, std::uint32_t value);    // 32 bits
void writestr(FILE *stream, const char *bytes, std::int32_t n);
void writename(FILE *stream, const char *flatname, std::int32_t n);  // each '%' character goes out as '\'
void writeunistr(FILE *stream, const char *chars, std::int32_t n);   // each byte widened to a unit

// Gathering writers: the same fields appended to a block in memory that goes
// to the stream a large piece at a time, so that a file of many short fields
// costs one call through the stream per block, not one per field. A long
// field passes through in pieces, so a block's memory is fixed when it is
// opened (768 KiB), whatever it writes. A stream that takes only field
// blocks needs no buffer of its own: a staged file made for blocks opens
// its block and ends it as it is committed (stagedfile.h), so no gathered
// byte is left behind. A block is moved, never copied: a copy would write
// what it gathered twice.
struct fieldblock {
    FILE *stream = nullptr;
    std::vector<char> bytes;  // room for the largest a block gets, allocated once
    std::size_t used = 0;
    // For a file synced once whole: the writeback of what is written is
    // started as it goes (countwriteback), so that the sync at the end
    // waits for little.
    bool durable = false;
    writebackcount handing;

    fieldblock() = default;
    fieldblock(fieldblock &&) = default;
    fieldblock &operator=(fieldblock &&) = default;
    fieldblock(const fieldblock &) = delete;
    fieldblock &operator=(const fieldblock &) = delete;
};

fieldblock openfieldblock(FILE *stream);
void putlong(fieldblock &block, std::uint32_t value);
void putbytes(fieldblock &block, std::string_view bytes);
void putbytes(fieldblock &block, std::initializer_list<std::string_view> pieces);  // one after another
void putunits(fieldblock &block, std::string_view chars);  // each byte widened to a unit
void endfieldblock(fieldblock &block);                      // writes what is still gathered

// For a field the caller lays out itself, straight in the block: where up
// to roommax bytes may go, and then where the bytes it put end, which adds
// them to the block.
constexpr std::size_t roommax = 256 * 1024;
char *reserveroom(fieldblock &block);
void commitroom(fieldblock &block, const char *end);

// The unit conversions both directions share: n characters widened to 2n
// bytes, each character then a zero high byte, and 2n bytes of units
// narrowed to the low byte of each.
void widenchars(char *units, const char *chars, std::size_t n);
void narrowunits(char *chars, const char *units, std::size_t n);

// Records read or written at a time where a tool handles a file's record
// table apart from its bodies or values: no record table is ever held whole.
constexpr std::uint32_t recordwindow = 4096;

// Readers. A byte past the end of the stream reads as 0xFF; the caller is
// expected to have checked the layout against the file's size.
unsigned readint(FILE *stream);
std::uint32_t readlong(FILE *stream);
void readlongs(FILE *stream, std::uint32_t *values, std::size_t n);  // n 32-bit fields, one read for many
// What went wrong so far while a binary file was read through stream, as
// damage of kind (damagedarchive, damagedtable): a read that failed, or a
// file that ended early; none when nothing did.
problem streamdamage(FILE *stream, problemkind kind);

std::string readbytes(FILE *stream, std::int32_t n);
std::string readstrname(FILE *stream, std::int32_t n);     // each '\' character comes back as '%'
std::string readunibytes(FILE *stream, std::int32_t n);    // low byte of each of n units
void skip(FILE *stream, std::int32_t n);

// Flat and stored names differ only in their separator: each byte that is a
// character of its own, which on a double-byte ANSI code page the second
// byte of a character never is (a backslash there is part of the character).
constexpr char flatseparator = '%';
constexpr char storedseparator = '\\';
