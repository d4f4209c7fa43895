#include "dump.h"

#include "console.h"
#include "fieldio.h"
#include "messages.h"
#include "platform.h"
#include "stagedfile.h"
#include "strformat.h"
#include "strinspect.h"
#include "textform.h"

namespace {

outcome dump(const std::string &tablepath, const std::string &textpath, report &out)
{
    // 1. The table, checked whole before the text form is begun.
    strreader table;
    if (!opentablefile(tablepath, table, out))
        return out.result;

    // 2. The text form, one line per entry as each is read, into a temporary
    // file beside it.
    stagedfile text;
    text.throughblocks = true;
    if (!beginstaged(text, textpath, out, stagedplace::besidebase, out.notfound))
        return out.result;
    fieldblock lines = openstagedblock(text);
    writetextcount(lines, table.count);
    std::uint32_t tag = 0;
    std::string key, value;
    for (std::uint32_t i = 0; i < table.count; ++i) {
        readstrentry(table, tag, key, value);
        if (const char *reason = textformproblem(key, value)) {
            refused(out, uncarriedentry(i, key, textpath, reason));
            writetextentry(lines, tag, linekey(key), linevalue(value));
        } else {
            writetextentry(lines, tag, key, value);
        }
        workdone(out.meter, i + 1, table.count, table.fieldsread, table.fieldbytes);
    }
    endfieldblock(lines);
    std::string problem = strreadproblem(table, tablepath);
    if (!problem.empty()) {
        failed(out, problem);
        return out.result;
    }

    // 3. Only a whole text form replaces the old one.
    if (!commitstaged(text))
        failed(out, cannotwrite(textpath));
    return out.result;
}

}  // namespace

outcome dumptable(const std::string &tablepath, const std::string &textpath, report &out)
{
    return withinmemory(out, [&] { return dump(tablepath, textpath, out); });
}

void dumpbase(const std::string &base)
{
    report console = consolereport(true);
    dumptable(base + tablesuffix, base + textsuffix, console);
    endreport(console);
}
