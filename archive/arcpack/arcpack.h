#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "archive/megwrite.h"
#include "common/files.h"
#include "common/heldentries.h"
#include "common/report.h"

// Packs the directory dir back into the archive at archivepath, in the order
// of its list file. The archive is replaced only by a whole one; on any
// failure it stays as it was. The list file is read through a window, so
// that memory does not grow with its count; one that changes while it is
// read is refused as a list file that cannot be read.
outcome packarchive(const std::string &dir, const std::string &archivepath, report &out);

// BASE into BASE.meg, said on the console.
void packbase(const std::string &base);

// What packarchive does around the bodies, for a packer that moves them its
// own way (megtool pack on several threads) and says what arcpack says: the
// list file read whole and held, every name checked, then the header, name table and
// record table with its size and start fields still zero in a temporary
// file beside the archive (stagedway::seeking), its stream left after them.
// bodies puts in the bodies and their records, or says why it cannot and
// gives false; only a whole archive then replaces the old one.
outcome packwith(const std::string &dir, const std::string &archivepath, report &out,
                 const std::function<bool(FILE *archive, const heldentries &entries)> &bodies);

// The bodies, back to back after the record table, one entry after
// another, and their records. False, with the failure reported, at the
// first entry that cannot be packed.
bool packbodies(FILE *archive, const std::string &dir, const std::string &archivepath, const heldentries &entries,
                report &out);

// The bodies of a list read a window at a time: where the next one goes,
// and how many are in.
struct bodywriter {
    recordplacer placer;
    std::uint64_t bodies = 0;  // where the first body starts
    writebackcount handing;
    std::uint32_t done = 0;
    std::uint32_t count = 0;
};

// The writer of count bodies after the record table at recordtable.
bodywriter beginbodies(FILE *archive, std::uint64_t recordtable, std::uint32_t count);

// The next entries' bodies and records, as packbodies() puts them in.
bool packbodies(bodywriter &writer, const std::string &dir, const std::string &archivepath,
                const heldentries &entries, report &out);
