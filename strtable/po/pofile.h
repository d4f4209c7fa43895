// The PO file of gettext, in which a string table travels to translators and
// their tools and back. It is UTF-8, its lines ended by LF as gettext's own
// tools end them, with a header entry, then one entry per table entry in
// entry order:
//
//   #. tag 12345
//   msgctxt "the key"
//   msgid "the value"
//   msgstr ""
//
// The key's bytes are taken as UTF-8 and the value's units as UTF-16. An
// entry with the same key and value as one before it would be the same
// message to gettext's tools, which merge or refuse such twins; its msgctxt
// gets " (repeat N)" after the key, with N chosen so that no other entry has
// it, and its comment says "tag T repeat N", so that reading takes the suffix
// off again.
//
// Reading takes as the value the msgstr where it is not empty and the entry
// is not marked fuzzy (unless fuzzy ones are used), else the msgid. It reads
// what gettext's tools and translators' editors write: strings continued over
// several lines, every kind of comment, the header and obsolete (#~) entries,
// which it skips, with lines ended by LF or CR LF, mixed as a merge of the two
// leaves them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/fieldio.h"
#include "common/problem.h"
#include "strtable/strunits.h"
#include "common/workmeter.h"

constexpr const char *posuffix = ".po";

// The UTF-8 text of a key (bytes) or of a value (n units, two bytes each,
// low byte first), for a PO string. Gives nullptr, or the first reason why
// the text is not the key or value itself: '?' stands for each key byte that
// is not part of valid UTF-8 and for each unit PO cannot carry (zero, a lone
// surrogate, and 0x04, which gettext's tools take for the end of a msgctxt).
const char *pokeytext(const char *key, std::size_t n, std::string &text);
const char *povaluetext(const char *units, std::size_t n, std::string &text);

// Twins are found without holding the texts of what was written: each
// message written (its msgctxt, a zero byte, its msgid) has a slot of 8
// bytes in an open-addressed table a quarter larger than the entry count,
// with 31 bits of the message's hash, whether it is an entry's own message or
// its message with the repeat suffix, and which entry wrote it. Only where
// those 31 bits match are that entry's texts fetched again and compared.
struct powriter {
    FILE *stream = nullptr;
    std::vector<std::uint64_t> slots;
    std::vector<std::uint32_t> repeats;  // each entry's N, 0 for none
    std::uint32_t entries = 0;           // written so far
    std::string entry;                   // one entry's lines, written at once
    std::string message, earlier;        // a message sought, and one it is compared with
    std::string ahead;                   // the message of an entry ahead
    std::string earlierkey, earliervalue;
};

// The memory a writer of count entries holds for finding twins, and the
// writer, ready for count entries after its header.
std::uint64_t powriterbytes(std::uint32_t count);
void openpowriter(powriter &po, FILE *stream, std::uint32_t count);

// The header entry, which names the table (a file name, any bytes).
void writepoheader(powriter &po, const std::string &tablename);

// Has the memory brought in where the search for an entry's twins begins,
// for an entry a little ahead of the next one written: the table is far
// larger than the caches, and the wait for that memory would otherwise be
// most of an entry's time.
void prefetchpoentry(powriter &po, const std::string &key, const std::string &value);

// The texts of an entry written before, as pokeytext and povaluetext gave
// them for it, into key and value.
using poearlier = std::function<void(std::uint32_t entry, std::string &key, std::string &value)>;

// The next entry, one of the count the writer was opened for, with the
// UTF-8 texts of its key and value as pokeytext and povaluetext give them;
// earlier is asked for the texts of an entry whose message may be the same.
void writepoentry(powriter &po, std::uint32_t tag, const std::string &key, const std::string &value,
                  const poearlier &earlier);

// A PO file's entries, held in the buffer the file is read into: as the
// file is read, each entry is laid over the bytes already read, as its tag,
// its lengths, its key and its value's UTF-8 text. An entry's lines take
// more bytes than that, so the buffer needs no more room than the file.
struct poentries {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;  // the bytes the entries take, from the start
    std::uint32_t count = 0;
};

// Reads the PO file of size bytes from stream, entry after entry in the
// file's order, after a check that the machine has memory for it. Gives no
// problem, or what cannot be taken: mostly a line of the file (atline). A
// file of neither a header nor an entry (empty, or comments alone) is
// refused too: even an empty table dumps a header. A UTF-16 file is refused
// by its byte order mark, as every text file of the tools is, and also
// without one, by a zero byte beside an ASCII character in its first line.
// A meter is told of each entry and of the bytes read.
problem readpoentries(FILE *stream, std::uint64_t size, bool usefuzzy, poentries &entries,
                      workmeter *meter = nullptr);

// The string table of the entries: count, records, values and keys, in one
// forward pass.
void writepotable(fieldblock &out, const poentries &entries);

// Reads the whole PO file into table, as readpoentries reads it.
problem readpofile(FILE *stream, bool usefuzzy, unittable &table);

// The units of a value, two bytes each, low byte first, of UTF-8 text given
// on a command line (a surrogate pair for a character above 0xFFFF); false
// when the text is not valid UTF-8.
bool textunits(const std::string &text, std::string &units);
