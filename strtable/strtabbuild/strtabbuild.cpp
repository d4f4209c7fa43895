#include "strtable/strtabbuild/strtabbuild.h"

#include "common/console.h"
#include "strtable/heldtable.h"
#include "common/messages.h"
#include "common/files.h"
#include "common/problem.h"
#include "common/stagedfile.h"
#include "strtable/strformat.h"
#include "strtable/strwrite.h"
#include "strtable/textform.h"

outcome buildtable(const std::string &textpath, const std::string &tablepath, report &out)
{
    // 1. The text form, read whole before the table is begun.
    heldtable table;
    std::uint64_t entrylike = 0;
    {
        std::uint64_t textsize = 0;
        fileptr text = openinput(textpath, textsize, out);
        if (!text)
            return out.result;
        if (problem found = readtextform(text.get(), table, out.meter, textsize, &entrylike)) {
            failed(out, problemline(found, textpath));
            return out.result;
        }
    }

    // 2. Count, records, values and keys, in one forward pass into a
    // temporary file beside the table, which replaces the old one only when
    // whole.
    writestaged(tablepath, out, [&](fieldblock &file) { writestrtable(file, table); });
    // The lines past the count are still ignored, but not in silence.
    if (entrylike > 0 && out.result != outcome::failed)
        warned(out, entrylikelines(textpath, entrylike, table.count));
    return out.result;
}

void buildbase(const std::string &base)
{
    workonbase(base, true,
               [](const std::string &name, report &out) { return buildtable(name + textsuffix, name + tablesuffix, out); });
}
