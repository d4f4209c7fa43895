// Writing an archive in the packer's layout: names and records in entry
// order, index and name index equal to the entry's position, the bodies
// back to back after the record table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Where the record table starts for these names: after the header and the
// name table.
std::uint64_t recordtableoffset(const std::vector<std::string> &flatnames);

// The header and the name table; each flat name goes out as its stored name.
// Every name must be at most namelengthmax bytes.
void writemegnames(FILE *archive, const std::vector<std::string> &flatnames);

// The record table, one record per entry in entry order. The packer writes it
// once with sizes and starts zero and again, at recordtableoffset(), once the
// bodies are in.
void writemegrecords(FILE *archive, const std::vector<std::uint32_t> &tags, const std::vector<std::uint32_t> &sizes,
                     const std::vector<std::uint32_t> &starts);
