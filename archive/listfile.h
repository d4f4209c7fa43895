// The list file "!!!LIST!!!.TXT": the entry count on the first line, then one
// line per entry in record order, "TAG FLATNAME". Reading skips whitespace,
// line breaks included, before the tag and before the name; the name is the
// rest of its line, blanks inside and at its end kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/heldentries.h"
#include "common/problem.h"
#include "common/textfile.h"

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

// The list file read through a window of windowentries entries, for a
// packer whose memory must not grow with the count: a first pass
// (checklist) checks the file whole as readlist() does and keeps a few
// bytes for each window of entries; every later pass (beginlistpass, then
// nextlistwindow) reads it again a window at a time and holds only that
// window, compared with what the first pass read there.
constexpr std::uint32_t windowentries = 4096;

// What the first pass read in one window: where its last line's name ends
// in the file, and a hash of its entries as held.
struct listwindow {
    std::uint64_t end = 0;
    std::uint64_t hash = 0;
};

struct listcheck {
    std::uint32_t count = 0;
    std::uint64_t namebytes = 0;  // the name table's entries: each name and its length field
    bool utf8mark = false;
    std::vector<listwindow> windows;
};

// The first pass: the same problems as readlist() gives, in the same order.
problem checklist(FILE *list, listcheck &check, std::uint64_t *entrylike = nullptr);

struct listpass {
    textscan scan;
    const listcheck *check = nullptr;
    std::uint32_t read = 0;  // entries read so far
};

// A later pass, from the file's first entry line on. False when the file
// cannot be read or its count is no longer the one checked.
bool beginlistpass(FILE *list, const listcheck &check, listpass &pass);

// The pass's next window of entries into window (emptied first; nothing
// once every entry is read). False when the file cannot be read or no
// longer reads as the first pass read it: it changed between the passes.
bool nextlistwindow(listpass &pass, heldentries &window);
