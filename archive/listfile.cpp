#include "archive/listfile.h"

#include "archive/megformat.h"
#include "common/messages.h"
#include "common/problem.h"
#include "common/textfile.h"

void writelistcount(FILE *list, std::uint32_t count) { writeline(list, std::to_string(count)); }

void writelistentry(FILE *list, std::uint32_t tag, std::string_view flatname)
{
    std::string line = std::to_string(tag);
    line += ' ';
    line += flatname;
    writeline(list, line);
}

std::string readlist(FILE *list, const std::string &listpath, heldentries &entries, const report &out,
                     std::uint64_t *entrylike)
{
    std::string refusal;
    auto entry = [&](textscan &scan, std::uint32_t tag) -> const char * {
        std::string &block = addentry(entries, tag);
        std::size_t start = block.size();
        if (!appendrestofline(scan, block))
            return "holds a tag but no name";
        notefield(scan, "name");
        // The name is checked whole, before a zero byte in it cuts it.
        if (refusal.empty()) {
            std::string flatname(block, start);
            if (const char *reason = flatnameproblem(flatname))
                refusal = problemline(refusedentry(entries.count - 1, flatname, reason), listpath, out.entryfile);
        }
        endfield(block, start);
        if (!heldfits(entries))
            return "holds more entries than this machine's memory can hold";
        return nullptr;
    };
    std::string problem = problemline(scanentries(list, entry, entrylike), listpath);
    return problem.empty() ? refusal : problem;
}
