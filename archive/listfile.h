// The list file "!!!LIST!!!.TXT": the entry count on the first line, then one
// line per entry in record order, "TAG FLATNAME". Reading skips whitespace,
// line breaks included, before the tag and before the name; the name is the
// rest of its line, blanks inside and at its end kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

void writelistcount(FILE *list, std::uint32_t count);
void writelistentry(FILE *list, std::uint32_t tag, const std::string &flatname);

// Reads the count and exactly that many entry lines; whatever follows them is
// ignored. Gives an empty string, or what is wrong, naming listpath.
std::string readlist(FILE *list, const std::string &listpath, std::vector<std::uint32_t> &tags,
                     std::vector<std::string> &flatnames);
