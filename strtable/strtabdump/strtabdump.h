#pragma once

#include <string>

#include "common/report.h"

// Dumps the string table at tablepath as its text form at textpath. A damaged
// table is reported and the text form is neither created nor changed.
outcome dumptable(const std::string &tablepath, const std::string &textpath, report &out);

// BASE.dat into BASE.txt, said on the console.
void dumpbase(const std::string &base);
