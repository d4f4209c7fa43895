#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "archive/entryfile.h"
#include "archive/megread.h"
#include "common/report.h"

// What the bodies of an unpacking are written from: the archive read and
// checked whole, its stream at the first body, the list file written.
struct unpackstage {
    const std::string &archivepath;
    const std::string &dir;
    FILE *archive;
    const megindex &index;  // every name held: flatnameat() gives each
    writtenfiles &written;
};

struct unpackoptions {
    // The console tool makes BASE before it looks for the archive; a
    // scripted run makes dir only once the archive has read cleanly, so a
    // missing or damaged archive leaves no empty directory behind.
    bool makedirfirst = true;
    // A scripted run also says the entry count only once the archive has
    // read cleanly, and makes the directory's missing parents.
    bool scripted = false;
    // When given, only the entries of these names (flat or stored form) are
    // written, the list file is left alone, and each name no entry has is
    // reported.
    const std::vector<std::string> *names = nullptr;
    // When given, writes the bodies in place of the loop that writes them
    // one after another, or gives false having written nothing, and the loop
    // writes them.
    std::function<bool(unpackstage &stage, report &out)> bodies;
};

// Unpacks the archive at archivepath into the directory dir, made if it is
// missing: one file per entry, named by its flat name, and the list file. A
// damaged archive is reported before anything is written into dir.
outcome unpackarchive(const std::string &archivepath, const std::string &dir, report &out,
                      const unpackoptions &options = unpackoptions());

// BASE.meg into BASE, said on the console.
void unpackbase(const std::string &base);
