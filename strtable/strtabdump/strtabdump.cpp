#include "strtable/strtabdump/strtabdump.h"

#include "common/console.h"
#include "common/fieldio.h"
#include "common/messages.h"
#include "common/files.h"
#include "common/problem.h"
#include "common/stagedfile.h"
#include "strtable/strformat.h"
#include "strtable/strinspect.h"
#include "strtable/textform.h"

outcome dumptable(const std::string &tablepath, const std::string &textpath, report &out)
{
    // 1. The table, checked whole before the text form is begun.
    strreader table;
    if (!opentablefile(tablepath, table, out))
        return out.result;

    // 2. The text form, one line per entry as each is read, into a temporary
    // file beside it. One it cannot create gets the same fixed line as a
    // table it cannot open (out.notfound, FILE NOT FOUND on the console):
    // the dumper has one line for a file it cannot work with, and users and
    // their scripts know it; the line after it says which file and why.
    stagedfile text(stagedway::blocks);
    if (!beginstaged(text, textpath, out, stagedplace::besidebase, out.notfound))
        return out.result;
    fieldblock &lines = text.block;
    writetextcount(lines, table.count);
    std::uint32_t tag = 0;
    std::string_view key, value;
    std::uint64_t lostvalues = 0;  // values with a unit above 0x00FF, which the text form narrows
    for (std::uint32_t i = 0; i < table.count; ++i) {
        bool lost = false;
        readstrviews(table, tag, key, value, &lost);
        lostvalues += lost;
        if (const char *reason = textformproblem(key, value, table.plainvalue)) {
            refused(out, problemline(uncarried(i, std::string(key), reason), textpath));
            writetextentry(lines, tag, linekey(key), linevalue(value));
        } else {
            writetextentry(lines, tag, key, value);
        }
        workdone(out.meter, i + 1, table.count, table.fieldsread, table.fieldbytes);
    }
    if (problem found = strreadproblem(table)) {
        // Standard output gets the lines made before the one that says why.
        abandonstaged(text);
        failed(out, problemline(found, tablepath));
        return out.result;
    }

    // 3. Only a whole text form replaces the old one. What it lost is told
    // once, after the lines about single entries and their count, with the
    // way that keeps it.
    if (!commitstaged(text)) {
        failed(out, cannotwrite(textpath));
    } else if (lostvalues > 0) {
        endreport(out);
        warned(out, lostcharacters(textpath, lostvalues, tablepath));
    }
    return out.result;
}

void dumpbase(const std::string &base)
{
    workonbase(base, true,
               [](const std::string &name, report &out) { return dumptable(name + tablesuffix, name + textsuffix, out); });
}
