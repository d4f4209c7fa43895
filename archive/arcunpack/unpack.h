#pragma once

#include <string>

// Unpacks BASE.meg into the directory BASE: one file per entry, named by its
// flat name, and the list file. A damaged archive is reported before anything
// is written into BASE.
void unpackarchive(const std::string &base);
