// The string table (BASE.dat) and what both string table tools share.
//
// Table layout, all integers unsigned little-endian, nothing between parts:
//   count    the entry count N, 32 bits
//   records  N records of three 32-bit fields: tag, value length in 16-bit
//            units, key length in bytes
//   values   every value's units back to back, in entry order
//   keys     every key's bytes back to back, in entry order
// Bytes after the last key belong to no entry and are never read.
//
// Neither tool holds a table the way the file lays it out: the dumper reads
// it entry by entry (strread.h), the builder holds its text form's entries
// as compactly as the text holds them (heldtable.h, the values as 8-bit
// characters, the low byte of each unit), or only their keys when it writes
// the records and values as it reads them (textform.h's tableout).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr const char *tablesuffix = ".dat";
constexpr const char *textsuffix = ".txt";

constexpr std::uint64_t countsize = 4;               // the 32-bit entry count
constexpr std::uint64_t tablerecordsize = 12;        // tag, value length, key length
constexpr std::uint64_t unitsize = 2;                // one 16-bit unit of a value
constexpr std::uint64_t lengthmax = 0xFFFFFFFF;      // longest key or value a record can hold

// The codec counts in signed 32 bits; this takes a section of any length
// through it in pieces.
std::string readinpieces(FILE *stream, std::uint64_t n, std::string (*read)(FILE *, std::int32_t));
