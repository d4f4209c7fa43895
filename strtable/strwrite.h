// Writing a string table: count, records, values and keys, filled in one
// walk over the entries, each part at its own place in the stream.
#pragma once

#include <cstdio>

#include "heldentries.h"

// The entries as the builder holds them (strformat.h). Every key and value
// must be at most lengthmax long; values go out as one unit per byte, with
// a zero high byte. The stream must be a file that can be positioned; false
// when it could not be. A failed write is the stream's error.
bool writestrtable(FILE *stream, const heldentries &table);
