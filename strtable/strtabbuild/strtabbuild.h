#pragma once

#include <string>

#include "common/report.h"

// Builds the string table at tablepath from its text form at textpath. The
// table is replaced only by a whole one; on any failure it stays as it was.
outcome buildtable(const std::string &textpath, const std::string &tablepath, report &out);

// BASE.txt into BASE.dat, said on the console.
void buildbase(const std::string &base);
