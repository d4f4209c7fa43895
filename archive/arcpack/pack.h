#pragma once

#include <string>

// Packs the directory BASE back into BASE.meg, in the order of its list file.
// BASE.meg is replaced only by a whole archive; on any failure it stays as it
// was.
void packarchive(const std::string &base);
