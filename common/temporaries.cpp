// The names of temporary files, which read the same on every system.
#include "common/temporaries.h"

#include <cctype>

#include "common/names.h"

std::string temppattern(const std::string &target)
{
    const std::string tail = ".unfinished-XXXXXX";
    std::size_t namestart = lastpart(target);
    std::size_t keep = target.size() - namestart;
    if (keep + tail.size() > namemax) {
        keep = namemax - tail.size();
        // Not inside a UTF-8 character, nor inside a double-byte one, so what
        // is kept still reads as a name.
        while (keep > 0 && (static_cast<unsigned char>(target[namestart + keep]) & 0xC0) == 0x80)
            --keep;
        while (keep > 0 && !startschar(pathleadbytes(), target, namestart + keep))
            --keep;
    }
    return target.substr(0, namestart + keep) + tail;
}

bool isunfinishedof(const std::string &filename, const std::string &name)
{
    static const std::string tail = ".unfinished-";
    const std::size_t unique = 6;
    if (filename.size() < tail.size() + unique + (name.empty() ? 1 : 0))
        return false;
    std::size_t at = filename.size() - unique - tail.size();
    if (filename.compare(at, tail.size(), tail) != 0)
        return false;
    for (std::size_t i = filename.size() - unique; i < filename.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(filename[i])))
            return false;
    if (name.empty())
        return true;
    // What createtemp begins the name with: the target's name, cut short
    // where it is long.
    std::string pattern = temppattern(name);
    std::string stem = pattern.substr(0, pattern.size() - unique - tail.size());
    return filename.size() == pattern.size() && filename.compare(0, at, stem) == 0;
}
