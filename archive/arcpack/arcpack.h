#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/heldentries.h"
#include "common/report.h"
#include "common/stagedfile.h"

// Packs the directory dir back into the archive at archivepath, in the order
// of its list file. The archive is replaced only by a whole one; on any
// failure it stays as it was.
outcome packarchive(const std::string &dir, const std::string &archivepath, report &out);

// BASE into BASE.meg, said on the console.
void packbase(const std::string &base);

// The steps of packarchive, for a packer that moves the bodies its own way
// (megtool pack on several threads) and still says what arcpack says.

// 1. The list file, read whole; every name is checked before the archive is
// begun. False, with the failure reported, when it cannot be read or refuses
// an entry.
bool readpacklist(const std::string &listpath, heldentries &entries, std::uint64_t &entrylike, report &out);

// 2. Header, name table and the record table with its size and start fields
// still zero, into a temporary file beside the archive (stagedway::seeking),
// the stream left after the record table. False, with the failure reported,
// when the archive cannot be begun.
bool beginpack(stagedfile &staged, const std::string &archivepath, const heldentries &entries, report &out);

// 3. The bodies, back to back after the record table, one entry after
// another, and their records. False, with the failure reported, at the
// first entry that cannot be packed.
bool packbodies(FILE *archive, const std::string &dir, const std::string &archivepath, const heldentries &entries,
                report &out);

// 4. The whole archive in the old one's place, and the list file's lines
// past its count said.
outcome endpack(stagedfile &staged, const std::string &archivepath, const std::string &listpath,
                const heldentries &entries, std::uint64_t entrylike, report &out);
