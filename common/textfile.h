// The tools' text files (the list file and the text form of a string table),
// read and written through streams opened in binary mode.
//
// Every line is written with CR LF, whatever the platform. When read, a line
// ends at a line feed, and a carriage return right before it belongs
// to no field, so CR LF and LF files read alike on every platform and a 0x1A
// byte is an ordinary byte. Whitespace is what iswhite() says.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/problem.h"

// The blank and the bytes 0x09 to 0x0D; no byte of 0x80 or above.
inline bool iswhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first whitespace byte in [begin, end), or end. Words and keys seldom
// hold a byte below '!', so eight bytes at a time are passed over with a few
// operations until one does; the bytes from there on are looked at one by
// one.
inline const char *findwhite(const char *begin, const char *end)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highbits = 0x8080808080808080;
    for (; end - begin >= 8; begin += 8) {
        std::uint64_t word;
        std::memcpy(&word, begin, sizeof word);
        // Nonzero when some byte of the word is below 0x21.
        if ((word - ones * 0x21) & ~word & highbits)
            break;
    }
    return std::find_if(begin, end, iswhite);
}

// The decimal digits at p, before end, onto value, which stops growing past
// 32 bits: a number too large for its field is told as such, never wrapped
// into one that fits. p moves past them. Every reader of a tag or a count
// takes its digits here.
inline void takedigits(const char *&p, const char *end, std::uint64_t &value)
{
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(*p - '0'), std::uint64_t{UINT32_MAX} + 1);
}

// The byte order mark that a text file's first bytes [begin, end) start
// with, which editors on Windows may put first. The UTF-8 one (utf8marksize
// bytes) may be skipped: no line of the tools' files starts with its bytes,
// so no file changes meaning. A UTF-16 one means every character is two
// bytes, which no reader of the tools takes.
enum class textmark { none, utf8, utf16 };
constexpr std::size_t utf8marksize = 3;
inline textmark byteordermark(const char *begin, const char *end)
{
    auto starts = [&](const char *mark, std::size_t n) {
        return static_cast<std::size_t>(end - begin) >= n && std::equal(mark, mark + n, begin);
    };
    if (starts("\xEF\xBB\xBF", utf8marksize))
        return textmark::utf8;
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2))
        return textmark::utf16;
    return textmark::none;
}

struct textscan {
    FILE *stream = nullptr;
    std::vector<char> buffer;
    std::size_t at = 0;
    std::size_t filled = 0;
    unsigned long line = 1;  // the line the next byte is on, for messages
    std::uint64_t passed = 0;  // the stream's bytes before buffer[0]
    std::uint32_t count = 0;   // the entry count, once scanentries has read it
    bool utf8mark = false;     // the file starts with a UTF-8 byte order mark
    unsigned long tagline = 0;    // the line of the entry's tag, while scanentries reads the entry
    unsigned long fieldline = 0;  // the line the field read last starts on
    // The line an entry's problem names where it is not its tag's line (a
    // field that starts on a later line); 0 for the tag's.
    unsigned long problemline = 0;
    // The first entry whose field was taken from a line after its tag's
    // (notefield): the tag's line, the field's, and the field's name.
    unsigned long ranfrom = 0, ranto = 0;
    const char *ranfield = nullptr;
};

// After an entry's field is read: notes the first entry whose field, missing
// from its own line, was taken from a line after it, since the reader skips
// line breaks before a field.
inline void notefield(textscan &scan, const char *name)
{
    if (scan.fieldline != scan.tagline && scan.ranfrom == 0) {
        scan.ranfrom = scan.tagline;
        scan.ranto = scan.fieldline;
        scan.ranfield = name;
    }
}

// How far into the stream the scan is.
inline std::uint64_t scanplace(const textscan &scan) { return scan.passed + scan.at; }

textscan opentextscan(FILE *stream);

enum class scanned { ok, end, nonumber, toolarge };

// Skips whitespace, line breaks included, then reads an unsigned decimal
// number that must fit in 32 bits and be followed by whitespace or the end
// of the stream ("12abc" and "0x1A" are no number). end: nothing but
// whitespace was left.
scanned scannumber(textscan &scan, std::uint32_t &number);

// Reads one whole line, whitespace and all, without its line break (LF, or
// CR LF). False at the end of the stream.
bool scanline(textscan &scan, std::string &line);

// Skips whitespace, line breaks included, then appends to text the bytes up
// to the next whitespace byte (a word), or every byte up to the next line
// break or the end of the stream (the rest of the line): a reader scans
// straight into the buffer that holds its entries. False when only
// whitespace was left.
bool appendword(textscan &scan, std::string &text);
bool appendrestofline(textscan &scan, std::string &text);

// The word and the rest of the line after it, as appendword() and
// appendrestofline() take them, as views into the scan's buffer, when both
// start on the scan's line and that line lies whole in the buffer, as almost
// every line does: one walk over the line, with no call for each field.
// False, the scan unmoved, otherwise, and the reader takes them with those
// two calls. The views last until the scan is next read from.
bool takewordandrest(textscan &scan, std::string_view &word, std::string_view &rest);

// Reads a file of the tools' shape: the entry count on the first line, then
// exactly that many entry lines, each starting with a tag; whatever follows
// them is ignored, but with entrylike, the lines among it that start as an
// entry line does (a tag, blanks and more) are counted there: an entry added
// without raising the count. A UTF-8 byte order mark at the start is skipped
// (scan.utf8mark tells it); a UTF-16 one makes the file unreadable. For each
// line, entry(scan, tag) reads what follows the tag and gives nullptr or what
// is wrong with the line, worded to follow "line L of PATH ". Gives no
// problem, or the one that stopped the reading: a line's (atline), the
// file's as a whole, or a read that failed.
problem scanentries(FILE *stream, const std::function<const char *(textscan &scan, std::uint32_t tag)> &entry,
                    std::uint64_t *entrylike = nullptr);

// Writes text and a CR LF.
void writeline(FILE *stream, const std::string &text);
