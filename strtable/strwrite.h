// Writing a string table: count, records, values and keys, in one forward
// pass, section by section.
#pragma once

#include "common/fieldio.h"
#include "strtable/heldtable.h"

// Every key and value must be at most lengthmax long; values go out as one
// unit per byte, with a zero high byte, or as the units a wide table holds.
void writestrtable(fieldblock &table, const heldtable &entries);

// The sections around the values, for a writer that puts the values where
// they go as it reads them: the count and the records, and the keys.
void writetablerecords(fieldblock &table, const heldtable &entries);
void writetablekeys(fieldblock &table, const heldtable &entries);
