// Reading a whole archive the way the extractor reads it, without writing a
// directory: its listing, a check of every entry, and one entry's body. The
// extractor opens its archive here too, so all of them find the same damage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/megread.h"
#include "common/files.h"
#include "common/report.h"

// Opens the archive and reads its header, name table and record table,
// checked against the file's real size and the machine's memory; "number of
// files: N" is said after the header when saycount. A missing or damaged
// archive fails the work with one line and gives nullptr; otherwise the
// stream sits at the first body. With instep the names are read as
// readmegtablesinstep() reads them.
fileptr openarchive(const std::string &archivepath, bool saycount, megindex &index, report &out,
                    bool instep = false);

// The next record, as nextmegrecord() gives it. An archive that cannot be
// read again as it was checked fails the work with one line and gives false.
bool nextrecord(megrecords &records, const megindex &index, megrecord &record, const std::string &archivepath,
                report &out);

// The next record and its flat name, as nextmegentry() gives them, failing
// the same way.
bool nextentry(megrecords &records, const megindex &index, megrecord &record, std::string_view &flatname,
               const std::string &archivepath, report &out);

// Reports entry i of the archive at archivepath as refused for why, its flat
// name or its file: "refused entry I "NAME": why", naming the archive too
// where the report wants entry lines to.
void refuseentry(report &out, const std::string &archivepath, std::uint32_t i, const std::string &flatname,
                 const char *why);

// One record of a listing, its flat name as the archive holds it, every byte.
struct listedrecord {
    std::uint32_t position = 0;
    megrecord record;
    std::string_view flatname;
};

// Gives visit each record, in record order. The layout is checked whole
// first, so a missing or damaged archive fails the work with one line and
// gives no record.
outcome listarchive(const std::string &archivepath, const std::function<void(const listedrecord &)> &visit,
                    report &out);

// Reads the archive to its last body as the extractor does and reports
// every entry it would refuse; writes nothing.
outcome checkarchive(const std::string &archivepath, report &out);

// Copies the body of the entry called name (flat or stored form) to the
// stream to, whose name is toname in messages. Where several records share
// the name, the last one's body is copied: the file that unpacking leaves.
outcome catentry(const std::string &archivepath, const std::string &name, FILE *to, const std::string &toname,
                 report &out);
