#include "build.h"


#include "console.h"
#include "fieldio.h"
#include "platform.h"
#include "stagedfile.h"
#include "strformat.h"
#include "textform.h"

void buildtable(const std::string &base)
{
    // 1. The text form, read whole before the table is begun.
    std::string textpath = base + textsuffix;
    strtable table;
    {
        fileptr text = openfile(textpath, "rb");
        if (!text) {
            say("FILE NOT FOUND");
            return;
        }
        std::string problem = readtextform(text.get(), textpath, table);
        if (!problem.empty()) {
            say(problem);
            return;
        }
    }
    std::uint32_t count = static_cast<std::uint32_t>(table.tags.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        if (table.values[i].size() > lengthmax || table.keys[i].size() > lengthmax) {
            say("entry " + std::to_string(i) + " of " + textpath + " is longer than a record can hold");
            return;
        }
    }

    // 2. Count, records, values and keys, in one forward pass into a
    // temporary file beside BASE.dat.
    std::string tablepath = base + tablesuffix;
    stagedfile staged;
    if (!beginstaged(staged, tablepath)) {
        say("cannot create " + tablepath);
        return;
    }
    FILE *stream = staged.stream.get();
    writelong(stream, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        writelong(stream, table.tags[i]);
        writelong(stream, static_cast<std::uint32_t>(table.values[i].size()));
        writelong(stream, static_cast<std::uint32_t>(table.keys[i].size()));
    }
    for (const std::string &value : table.values)
        writeinpieces(stream, value, writeunistr);
    for (const std::string &key : table.keys)
        writeinpieces(stream, key, writestr);

    // 3. Only a whole table replaces BASE.dat.
    if (!commitstaged(staged))
        say("cannot write " + tablepath);
}
