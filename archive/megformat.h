// The archive (BASE.meg) and its editable form: the directory BASE holding
// one file per entry, named by its flat name, and the list file.
//
// Archive layout, all integers unsigned little-endian:
//   header        two 32-bit entry counts, N and N again
//   name table    N items: 16-bit length n, then n bytes of stored name
//   record table  N records of five 32-bit fields (see below)
//   body area     the N bodies back to back, in record order
// Bodies are found by reading on from the end of the record table; the
// start field is written for other readers but never trusted here.
#pragma once

#include <cstdint>
#include <string>

constexpr const char *archivesuffix = ".meg";
constexpr const char *listfilename = "!!!LIST!!!.TXT";

constexpr std::uint64_t headersize = 8;         // two 32-bit counts
constexpr std::uint64_t namelengthsize = 2;     // 16-bit length before each stored name
constexpr std::uint64_t namelengthmax = 0xFFFF;
constexpr std::uint64_t recordsize = 20;        // tag, index, size, start, name index
constexpr std::uint64_t fieldmax = 0xFFFFFFFF;  // largest size, start or count

// Why a flat name may not become a file directly inside BASE, or cannot be
// carried by the list file; nullptr when it may. The extractor refuses such
// an entry and the packer refuses to pack it, so what one writes the other
// reads back.
const char *flatnameproblem(const std::string &flatname);

// The name the list file holds for an entry: the flat name itself, or, for a
// name the list cannot carry, one with '?' in its place ("?" for the empty
// name, one '?' for each line break and each whitespace byte at its start),
// so the list keeps one line per entry that reads back as one entry.
std::string listablename(const std::string &flatname);

// A name the user gives for an entry, in flat or stored form, as its flat
// name: each backslash becomes '%'.
std::string flatform(const std::string &name);
