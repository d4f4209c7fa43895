#include "dump.h"

#include <algorithm>

#include "console.h"
#include "platform.h"
#include "stagedfile.h"
#include "strformat.h"
#include "strread.h"
#include "textform.h"

namespace {

bool white(char c) { return iswhite(static_cast<unsigned char>(c)); }

// The text form must keep one line per entry that the builder reads back as
// one entry, even for an entry it cannot carry: '?' stands for an empty key
// or value, for each whitespace byte of a key, for each byte of a value that
// is only whitespace and for each line break of a value.
std::string linekey(const std::string &key)
{
    if (key.empty())
        return "?";
    std::string shown = key;
    std::replace_if(shown.begin(), shown.end(), white, '?');
    return shown;
}

std::string linevalue(const std::string &value)
{
    if (value.empty())
        return "?";
    std::string shown = value;
    if (std::all_of(shown.begin(), shown.end(), white))
        std::fill(shown.begin(), shown.end(), '?');
    std::replace_if(shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
    return shown;
}

}  // namespace

void dumptable(const std::string &base)
{
    // 1. The table, read whole and checked before the text form is begun.
    std::string tablepath = base + tablesuffix;
    strtable table;
    {
        std::uint64_t filesize = 0;
        fileptr stream = openinput(tablepath, filesize);
        if (!stream)
            return;
        std::string problem = readstrtable(stream.get(), filesize, table);
        if (!problem.empty()) {
            say("damaged string table " + tablepath + ": " + problem);
            return;
        }
    }

    // 2. The text form, one line per entry, into a temporary file beside
    // BASE.txt.
    std::string textpath = base + textsuffix;
    stagedfile text;
    if (!beginstaged(text, textpath)) {
        say("FILE NOT FOUND");
        return;
    }
    std::uint32_t count = static_cast<std::uint32_t>(table.tags.size());
    writetextcount(text.stream.get(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string &key = table.keys[i];
        const std::string &value = table.values[i];
        if (const char *problem = textformproblem(key, value)) {
            say("cannot carry entry " + std::to_string(i) + " \"" + printable(key) + "\" in " + textpath + ": " +
                problem);
            writetextentry(text.stream.get(), table.tags[i], linekey(key), linevalue(value));
        } else {
            writetextentry(text.stream.get(), table.tags[i], key, value);
        }
    }

    // 3. Only a whole text form replaces BASE.txt.
    if (!commitstaged(text))
        say("cannot write " + textpath);
}
