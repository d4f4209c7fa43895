// What the three parts of the PO code share (poutf.cpp, powrite.cpp,
// poread.cpp): how many units a text makes, and the suffix that sets a twin's
// msgctxt apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How many units valid UTF-8 text is: one for each character, two for one
// above 0xFFFF (a four-byte sequence).
std::uint64_t unitcount(const char *text, std::size_t n);

// " (repeat N)", which a twin's msgctxt gets after its key.
std::string repeatsuffix(std::uint32_t repeat);
