#include "listfile.h"

#include <utility>

#include "textfile.h"

void writelistcount(FILE *list, std::uint32_t count) { writeline(list, std::to_string(count)); }

void writelistentry(FILE *list, std::uint32_t tag, const std::string &flatname)
{
    writeline(list, std::to_string(tag) + ' ' + flatname);
}

std::string readlist(FILE *list, const std::string &listpath, std::vector<std::uint32_t> &tags,
                     std::vector<std::string> &flatnames)
{
    return scanentries(list, listpath, [&](textscan &scan, std::uint32_t tag) -> const char * {
        std::string flatname;
        if (!scanrestofline(scan, flatname))
            return "holds a tag but no name";
        tags.push_back(tag);
        flatnames.push_back(std::move(flatname));
        return nullptr;
    });
}
