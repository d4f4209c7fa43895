// Reading a string table, checked against the file's real size before
// anything is allocated for it or written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "strformat.h"

// Reads the whole table from the start of the stream into table: values
// narrowed to their low bytes, keys and values cut at their first zero byte.
// Gives an empty string when all is well, else why the table is damaged.
std::string readstrtable(FILE *stream, std::uint64_t filesize, strtable &table);
