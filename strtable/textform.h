// The text form BASE.txt: the entry count on the first line, then one line
// per entry in entry order, "TAG KEY VALUE". Reading skips whitespace, line
// breaks included, before the tag, the key and the value; the key ends at the
// next whitespace byte and the value is the rest of its line, blanks inside
// and at its end kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fieldio.h"
#include "common/problem.h"
#include "strtable/heldtable.h"
#include "strtable/strformat.h"
#include "common/workmeter.h"

// The lines go out through a block (fieldio.h): a table of many short
// entries costs one write call per block.
void writetextcount(fieldblock &text, std::uint32_t count);
void writetextentry(fieldblock &text, std::uint32_t tag, std::string_view key, std::string_view value);

// Why an entry's line would not read back as that same entry; nullptr when
// it would. Key and value are as held, already cut at their first zero byte.
// The work layer tells of such an entry as a problem of the kind uncarried.
// With oneline, the caller knows that the value holds no line break.
const char *textformproblem(std::string_view key, std::string_view value, bool oneline = false);

// The key and value an entry's line holds: as they are, or, for an entry the
// text form cannot carry, with '?' standing for an empty key or value, for
// each whitespace byte of a key, for each byte of a value that is only
// whitespace and for each line break of a value, so that the line reads back
// as one entry and the entries after it stay in place.
std::string linekey(std::string_view key);
std::string linevalue(std::string_view value);

// Reads the count and exactly that many entry lines into table, as the
// builder holds them (heldtable.h); whatever follows them is ignored, but
// with entrylike, its lines that start as entry lines are counted there.
// Keys and values are cut at their first zero byte. A file that starts with
// a UTF-8 byte order mark is UTF-8: each value's characters become its units
// (the table is wide) and bytes that are not UTF-8 stop the reading; without
// a mark each byte is a unit. A value that ends in a CR (CR CR LF line ends)
// stops it too. Gives no problem, or what stopped the reading (as
// scanentries gives it). A meter is told of each entry, and of the bytes read
// of the textsize the file has.
//
// With place, asked once the count is read and the first entry begins, the
// entries may go straight to a table being written instead of being held
// (tableout); it gives nullptr to hold them. Only the keys are then held;
// after a problem what was put out is of no use.
struct tableout {
    fieldblock *values = nullptr;  // the values section, from its start: each value as units
    // Each record as the table holds it (putrecord), gathered in records,
    // which place sizes, until putrecords writes the used bytes where they
    // go and sets used to 0: the reader asks that when the next record would
    // not fit, and the caller once more at the end.
    std::vector<char> records;
    std::size_t used = 0;
    std::function<void()> putrecords;
};
using tableplace = std::function<tableout *(std::uint32_t count)>;
problem readtextform(FILE *text, heldtable &table, workmeter *meter = nullptr, std::uint64_t textsize = 0,
                     std::uint64_t *entrylike = nullptr, const tableplace &place = {});
