// megtool's listing of an archive's records or a string table's entries, in
// one of three forms: lines for a person, names shown as messages show them;
// exact bytes for xargs -0; JSON lines for jq and scripting languages.
#pragma once

#include <cstdio>
#include <string>

#include "archive/meginspect.h"
#include "common/report.h"
#include "strtable/strinspect.h"

enum class listform {
    shown,  // a line per record, fields tab-separated, the name through printable()
    exact,  // the same fields, the name's every byte, each record ended by a zero byte
    json,   // a JSON object per line, every field, the start too
};

// Writes one record of the archive at archivepath to stream; the start field
// before the name when withstart. A name the exact form cannot carry (one
// with a zero byte, which would end its record) is refused and left out.
void listrecord(FILE *stream, listform form, bool withstart, const listedrecord &listed, const std::string &archivepath,
                report &out);

// Writes one entry of the table at tablepath to stream: position, tag, value
// length in units and key, and in JSON the value too. A key with a zero byte
// is refused by the exact form, as a name is.
void listentry(FILE *stream, listform form, const listedentry &entry, const std::string &tablepath, report &out);
