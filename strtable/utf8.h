// UTF-8 text and the 16-bit units of a value: what both a PO file and a text
// form that starts with a UTF-8 byte order mark hold.
#pragma once

#include <cstddef>

// The length of the UTF-8 sequence that begins at p, with its code point in
// cp; 0 when no valid sequence begins there: overlong forms, surrogates and
// code points above 0x10FFFF are not valid.
std::size_t utf8at(const unsigned char *p, const unsigned char *end, char32_t &cp);

bool validutf8(const char *begin, const char *end);

// Valid UTF-8 text as the units of a value, two bytes each, low byte first,
// at out (a surrogate pair for a character above 0xFFFF): never more than two
// bytes for each byte of text. Gives the end of what it put.
char *putunits(char *out, const char *text, std::size_t n);
