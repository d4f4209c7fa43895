// Checking a string table without writing: the table is read as the dumper
// reads it (strinspect.h), so both find the same damage and the same entries
// the text form cannot carry. It judges what a PO file carries too, so it
// lives with the edits, which the interactive programs do not link.
#pragma once

#include <string>

#include "common/report.h"

// Reads the table and reports every entry its text form cannot carry, a
// value with characters above 0x00FF among them, and says of each that a PO
// file carries too; with po, every entry a PO file cannot carry. Writes
// nothing.
outcome checktable(const std::string &tablepath, report &out, bool po = false);
