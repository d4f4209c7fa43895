#pragma once

#include <string>

#include "report.h"

// Unpacks the archive at archivepath into the directory dir, made first if
// it is missing: one file per entry, named by its flat name, and the list
// file. A damaged archive is reported before anything is written into dir.
outcome unpackarchive(const std::string &archivepath, const std::string &dir, report &out);

// BASE.meg into BASE, said on the console.
void unpackbase(const std::string &base);
