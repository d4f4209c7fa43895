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
#include "common/problem.h"

void writelistcount(FILE *list, std::uint32_t count);
void writelistentry(FILE *list, std::uint32_t tag, std::string_view flatname);

// Reads the count and exactly that many entry lines into entries, each with
// one field, its flat name; whatever follows them is ignored, but with
// entrylike, its lines that start as entry lines are counted there. Every name is
// checked by flatnameproblem(), so that no held name holds a zero byte.
// Gives no problem, or the one the caller words with the list file's path:
// a fault of the file itself (a line's, the file's as a whole, a read that
// failed) before the first refused name (refusedentry: its position, its
// flat name and why).
problem readlist(FILE *list, heldentries &entries, std::uint64_t *entrylike = nullptr);
