#pragma once

#include <string>

// Dumps the string table BASE.dat as its text form BASE.txt. A damaged table
// is reported and BASE.txt is neither created nor changed.
void dumptable(const std::string &base);
