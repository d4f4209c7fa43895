// The list file "!!!LIST!!!.TXT": the entry count on the first line, then one
// line per entry in record order, "TAG FLATNAME". Reading skips whitespace,
// line breaks included, before the tag and before the name; the name is the
// rest of its line, blanks inside and at its end kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/heldentries.h"
#include "common/report.h"

void writelistcount(FILE *list, std::uint32_t count);
void writelistentry(FILE *list, std::uint32_t tag, std::string_view flatname);

// Reads the count and exactly that many entry lines into entries, each with
// one field, its flat name; whatever follows them is ignored, but with
// entrylike, its lines that start as entry lines are counted there. Every name is
// checked by flatnameproblem(), so that no held name holds a zero byte.
// Gives an empty string, or the one line that says what is wrong: a fault
// of the file itself (naming listpath) before the first refused name, which
// is worded for out.
std::string readlist(FILE *list, const std::string &listpath, heldentries &entries, const report &out,
                     std::uint64_t *entrylike = nullptr);
