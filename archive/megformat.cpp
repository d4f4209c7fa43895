#include "archive/megformat.h"

#include <algorithm>

#include "common/fieldio.h"
#include "common/names.h"
#include "common/textfile.h"

namespace {

// Windows folds case and drops dots and blanks at the end of a name, so every
// name it would take for the list file is refused, on every platform alike.
bool islistfilename(const std::string &flatname)
{
    const std::string list = listfilename;
    std::size_t length = flatname.find_last_not_of(". ") + 1;
    return length == list.size() && std::equal(list.begin(), list.end(), flatname.begin(),
                                               [](char a, char b) { return asciiupper(a) == asciiupper(b); });
}

bool islinebreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

const char *flatnameproblem(const std::string &flatname)
{
    if (flatname.empty())
        return "the name is empty";
    if (flatname == "." || flatname == "..")
        return "the name is a directory";
    if (findchar(ansileadbytes(), flatname, "/\\:") != std::string::npos)
        return "the name would leave the directory";
    // The system ends a path at a zero byte, so the file would get another name.
    if (flatname.find('\0') != std::string::npos)
        return "the name holds a zero byte";
    if (std::any_of(flatname.begin(), flatname.end(), islinebreak))
        return "the name holds a line break";
    // The list file drops whitespace before a name.
    if (iswhite(flatname[0]))
        return "the name starts with whitespace";
    if (islistfilename(flatname))
        return "the name is the list file's";
    // The system's own limits, which also keep every name far inside the
    // 16-bit length of the name table.
    static_assert(namebytesmax <= namelengthmax, "a name the system takes must fit its 16-bit length");
    return systemnameproblem(flatname);
}

std::string listablename(const std::string &flatname)
{
    if (flatname.empty())
        return "?";
    std::string listable = flatname;
    std::replace_if(listable.begin(), listable.end(), islinebreak, '?');
    // A name of whitespace only would take the next line with it.
    for (std::size_t i = 0; i < listable.size() && iswhite(listable[i]); ++i)
        listable[i] = '?';
    return listable;
}

std::string flatform(const std::string &name)
{
    std::string flat = name;
    replacechar(ansileadbytes(), flat, storedseparator, flatseparator);
    return flat;
}
