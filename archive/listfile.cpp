#include "archive/listfile.h"

#include <cstring>
#include <utility>

#include "archive/megformat.h"
#include "common/files.h"

void writelistcount(FILE *list, std::uint32_t count) { writeline(list, std::to_string(count)); }

void writelistentry(FILE *list, std::uint32_t tag, std::string_view flatname)
{
    std::string line = std::to_string(tag);
    line += ' ';
    line += flatname;
    writeline(list, line);
}

namespace {

// A hash of a window's entries, eight bytes of a name at a time: cheap
// beside reading them, and enough to tell a list file that was edited
// between two passes.
std::uint64_t windowhash(const heldentries &window)
{
    auto mix = [](std::uint64_t hash, std::uint64_t word) {
        hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
        return hash ^ (hash >> 29);
    };
    std::uint64_t hash = window.count;
    entryreader reader = readentries(window);
    for (std::uint32_t i = 0; i < window.count; ++i) {
        std::uint32_t tag = 0;
        std::string_view name;
        nextentry(reader, tag, name);
        hash = mix(hash, (std::uint64_t{tag} << 32) | name.size());
        const char *p = name.data(), *end = p + name.size();
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            hash = mix(hash, word);
        }
        std::uint64_t last = 0;
        std::memcpy(&last, p, static_cast<std::size_t>(end - p));
        hash = mix(hash, last);
    }
    return hash;
}

// Reads the list as readlist() says. With check, entries is a window: when
// it holds windowentries entries, or the last, what it holds is noted in
// check and it is emptied.
problem scanlist(FILE *list, heldentries &entries, std::uint64_t *entrylike, listcheck *check)
{
    problem refusal;
    std::uint32_t position = 0;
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
                refusal = refusedentry(position, std::move(flatname), reason);
        }
        endfield(block, start);
        ++position;
        if (check) {
            check->namebytes += namelengthsize + (block.size() - start - 1);
            if (position == 1)
                check->utf8mark = scan.utf8mark;
            if (entries.count == windowentries || position == scan.count) {
                check->windows.push_back({scanplace(scan), windowhash(entries)});
                clearentries(entries);
            }
        }
        if (!heldfits(entries))
            return "holds more entries than this machine's memory can hold";
        return nullptr;
    };
    problem found = scanentries(list, entry, entrylike);
    if (check)
        check->count = position;
    return found ? found : refusal;
}

}  // namespace

problem readlist(FILE *list, heldentries &entries, std::uint64_t *entrylike)
{
    return scanlist(list, entries, entrylike, nullptr);
}

problem checklist(FILE *list, listcheck &check, std::uint64_t *entrylike)
{
    heldentries window;
    return scanlist(list, window, entrylike, &check);
}

bool beginlistpass(FILE *list, const listcheck &check, listpass &pass)
{
    // The mark was skipped by the first pass; the lines read alike after it.
    pass.check = &check;
    pass.read = 0;
    if (check.count == 0)
        return true;
    std::uint64_t from = check.utf8mark ? utf8marksize : 0;
    std::clearerr(list);
    if (!streamseek(list, from))
        return false;
    pass.scan = opentextscan(list);
    pass.scan.passed = from;
    std::uint32_t count = 0;
    return scannumber(pass.scan, count) == scanned::ok && count == check.count;
}

bool nextlistwindow(listpass &pass, heldentries &window)
{
    clearentries(window);
    const listcheck &check = *pass.check;
    if (pass.read == check.count)
        return true;
    const listwindow &was = check.windows[pass.read / windowentries];
    // The window ends where the first pass's did: after windowentries
    // entries, or the last.
    std::uint32_t end = pass.read + std::min(windowentries, check.count - pass.read);
    for (; pass.read < end; ++pass.read) {
        std::uint32_t tag = 0;
        if (scannumber(pass.scan, tag) != scanned::ok)
            return false;
        std::string &block = addentry(window, tag);
        std::size_t start = block.size();
        if (!appendrestofline(pass.scan, block))
            return false;
        endfield(block, start);
    }
    return !std::ferror(pass.scan.stream) && scanplace(pass.scan) == was.end && windowhash(window) == was.hash;
}
