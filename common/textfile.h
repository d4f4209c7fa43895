// The tools' text files (the list file and the text form of a string table),
// read and written through streams opened in binary mode.
//
// Every line is written with CR LF, whatever the platform. When read, a line
// ends at a line feed, and a carriage return right before it belongs
// to no field, so CR LF and LF files read alike on every platform and a 0x1A
// byte is an ordinary byte. Whitespace is what iswhite() says.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct textscan {
    FILE *stream = nullptr;
    std::vector<char> buffer;
    std::size_t at = 0;
    std::size_t filled = 0;
    unsigned long line = 1;  // the line the next byte is on, for messages
};

textscan opentextscan(FILE *stream);

enum class scanned { ok, end, nonumber, toolarge };

// Skips whitespace, line breaks included, then reads an unsigned decimal
// number that must fit in 32 bits. end: nothing but whitespace was left.
scanned scannumber(textscan &scan, std::uint32_t &number);

// What is wrong with an entry line whose tag scannumber() found to be no
// number or too large, worded to follow "line L of PATH".
const char *tagproblem(scanned got);

// Skips whitespace, line breaks included, then reads up to the next
// whitespace byte. False when only whitespace was left.
bool scanword(textscan &scan, std::string &word);

// Skips whitespace, line breaks included, then reads every byte up to the
// next line break or the end of the stream. False when only whitespace was
// left.
bool scanrestofline(textscan &scan, std::string &text);

// True when the stream failed while it was read.
bool scanfailed(const textscan &scan);

// Writes text and a CR LF.
void writeline(FILE *stream, const std::string &text);
