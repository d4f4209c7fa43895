// Reading a whole string table the way the dumper reads it, and checking it
// without writing: the dumper reads its table here too, so both find the
// same damage and the same entries the text form cannot carry.
#pragma once

#include <string>

#include "report.h"
#include "strformat.h"
#include "strunits.h"

// Reads the whole table at tablepath, checked against the file's real size.
// A missing or damaged table fails the work with one line and gives false.
bool readtablefile(const std::string &tablepath, strtable &table, report &out);

// The same, with every unit of the values kept.
bool readunittablefile(const std::string &tablepath, unittable &table, report &out);

// Reads the table and reports every entry its text form cannot carry;
// writes nothing.
outcome checktable(const std::string &tablepath, report &out);
