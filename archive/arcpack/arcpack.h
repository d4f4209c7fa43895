#pragma once

#include <string>

#include "common/report.h"

// Packs the directory dir back into the archive at archivepath, in the order
// of its list file. The archive is replaced only by a whole one; on any
// failure it stays as it was.
outcome packarchive(const std::string &dir, const std::string &archivepath, report &out);

// BASE into BASE.meg, said on the console.
void packbase(const std::string &base);
