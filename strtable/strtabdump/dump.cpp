#include "dump.h"

#include "console.h"
#include "messages.h"
#include "platform.h"
#include "stagedfile.h"
#include "strformat.h"
#include "strinspect.h"
#include "textform.h"

outcome dumptable(const std::string &tablepath, const std::string &textpath, report &out)
{
    // 1. The table, read whole and checked before the text form is begun.
    strtable table;
    if (!readtablefile(tablepath, table, out))
        return out.result;

    // 2. The text form, one line per entry, into a temporary file beside it.
    stagedfile text;
    if (!beginstaged(text, textpath, out, stagedplace::besidebase, out.notfound))
        return out.result;
    std::uint32_t count = static_cast<std::uint32_t>(table.tags.size());
    writetextcount(text.stream.get(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string &key = table.keys[i];
        const std::string &value = table.values[i];
        if (const char *problem = textformproblem(key, value)) {
            refused(out, uncarriedentry(i, key, textpath, problem));
            writetextentry(text.stream.get(), table.tags[i], linekey(key), linevalue(value));
        } else {
            writetextentry(text.stream.get(), table.tags[i], key, value);
        }
    }

    // 3. Only a whole text form replaces the old one.
    if (!commitstaged(text))
        failed(out, cannotwrite(textpath));
    return out.result;
}

void dumpbase(const std::string &base)
{
    report console = consolereport(true);
    dumptable(base + tablesuffix, base + textsuffix, console);
    endreport(console);
}
