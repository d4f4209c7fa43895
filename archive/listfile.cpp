#include "listfile.h"

#include <utility>

#include "textfile.h"

void writelistcount(FILE *list, std::uint32_t count) { writeline(list, std::to_string(count)); }

void writelistentry(FILE *list, std::uint32_t tag, const std::string &flatname)
{
    writeline(list, std::to_string(tag) + ' ' + flatname);
}

namespace {

std::string readentries(textscan &scan, const std::string &listpath, std::vector<std::uint32_t> &tags,
                        std::vector<std::string> &flatnames)
{
    std::uint32_t count = 0;
    scanned got = scannumber(scan, count);
    if (got != scanned::ok)
        return listpath + " holds no entry count";

    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag = 0;
        std::string flatname;
        got = scannumber(scan, tag);
        if (got == scanned::end)
            return listpath + " lists " + std::to_string(i) + " entries, not " + std::to_string(count);
        // The message's place is made only when a message is needed.
        unsigned long line = scan.line;
        auto where = [&]() { return "line " + std::to_string(line) + " of " + listpath + " "; };
        if (got != scanned::ok)
            return where() + tagproblem(got);
        if (!scanrestofline(scan, flatname))
            return where() + "holds a tag but no name";
        tags.push_back(tag);
        flatnames.push_back(std::move(flatname));
    }
    return std::string();
}

}  // namespace

std::string readlist(FILE *list, const std::string &listpath, std::vector<std::uint32_t> &tags,
                     std::vector<std::string> &flatnames)
{
    textscan scan = opentextscan(list);
    std::string problem = readentries(scan, listpath, tags, flatnames);
    // A read error looks like an early end to the scanner; name the real cause.
    if (scanfailed(scan))
        return listpath + " could not be read";
    return problem;
}
