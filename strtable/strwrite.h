// Writing a string table: count, records, values and keys, in one forward
// pass, section by section.
#pragma once

#include "common/fieldio.h"
#include "strtable/heldtable.h"

// Every key and value must be at most lengthmax long; values go out as one
// unit per byte, with a zero high byte, or as the units a wide table holds.
void writestrtable(fieldblock &table, const heldtable &entries);
