#pragma once

#include <string>

// Builds the string table BASE.dat from its text form BASE.txt. BASE.dat is
// replaced only by a whole table; on any failure it stays as it was.
void buildtable(const std::string &base);
