#include "archive/listfile.h"

#include <utility>

#include "archive/megformat.h"
#include "common/textfile.h"

void writelistcount(FILE *list, std::uint32_t count) { writeline(list, std::to_string(count)); }

void writelistentry(FILE *list, std::uint32_t tag, std::string_view flatname)
{
    std::string line = std::to_string(tag);
    line += ' ';
    line += flatname;
    writeline(list, line);
}

problem readlist(FILE *list, heldentries &entries, std::uint64_t *entrylike)
{
    problem refusal;
    auto entry = [&](textscan &scan, std::uint32_t tag) -> const char * {
        std::string &block = addentry(entries, tag);
        std::size_t start = block.size();
        if (!appendrestofline(scan, block))
            return "holds a tag but no name";
        notefield(scan, "name");
        // The name is checked whole, before a zero byte in it cuts it.
        if (!refusal) {
            std::string flatname(block, start);
            if (const char *reason = flatnameproblem(flatname))
                refusal = refusedentry(entries.count - 1, std::move(flatname), reason);
        }
        endfield(block, start);
        if (!heldfits(entries))
            return "holds more entries than this machine's memory can hold";
        return nullptr;
    };
    problem found = scanentries(list, entry, entrylike);
    return found ? found : refusal;
}
