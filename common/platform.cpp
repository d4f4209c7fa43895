// The parts of the platform layer that read the same on every system.
#include "common/platform.h"

#include <algorithm>
#include <cctype>

// Walks strings by whole characters, and builds on that to split paths, make a chain of
// directories and form the names of unfinished files. temppattern() and isunfinishedof() belong
// together: the second recognizes names by calling the first, so the tail and the cutting of long
// names must agree in both. The other functions push written data towards the disk, close a stream
// with its errors checked, and compare a size with the machine's memory.
std::size_t findchar(const leadbytes *lead, std::string_view text, std::string_view set, std::size_t from)
{
    if (!lead)
        return text.find_first_of(set, from);
    std::size_t at = 0;
    for (; at < from && at < text.size(); at += charsize(lead, text, at)) {
    }
    for (; at < text.size(); at += charsize(lead, text, at))
        if (set.find(text[at]) != std::string_view::npos && charsize(lead, text, at) == 1)
            return at;
    return std::string_view::npos;
}

std::size_t findlastchar(const leadbytes *lead, std::string_view text, std::string_view set)
{
    if (!lead)
        return text.find_last_of(set);
    std::size_t found = std::string_view::npos;
    for (std::size_t at = 0; at < text.size(); at += charsize(lead, text, at))
        if (set.find(text[at]) != std::string_view::npos && charsize(lead, text, at) == 1)
            found = at;
    return found;
}

bool startschar(const leadbytes *lead, std::string_view text, std::size_t at)
{
    if (!lead)
        return true;
    std::size_t start = 0;
    while (start < at)
        start += charsize(lead, text, start);
    return start == at;
}

void replacechar(const leadbytes *lead, std::string &name, char from, char to)
{
    if (!lead) {
        std::replace(name.begin(), name.end(), from, to);
        return;
    }
    for (std::size_t at = 0; at < name.size(); at += charsize(lead, name, at))
        if (name[at] == from && charsize(lead, name, at) == 1)
            name[at] = to;
}

bool ispathseparator(char c) { return c == '/' || c == pathseparator; }

namespace {

#ifdef _WIN32
constexpr std::string_view separators = "/\\";
#else
constexpr std::string_view separators = "/";
#endif

}  // namespace

std::size_t lastpart(const std::string &path)
{
    std::size_t last = findlastchar(pathleadbytes(), path, separators);
    return last == std::string::npos ? 0 : last + 1;
}

bool endsinseparator(const std::string &path)
{
    return !path.empty() && ispathseparator(path.back()) && startschar(pathleadbytes(), path, path.size() - 1);
}

// Makes each parent from the outermost in, then path itself. The parents' results are dropped, as
// one may exist already; the last call alone decides. For "a//b" it makes "a" once, then "a//b":
// the second separator of a run is skipped.
bool makedirs(const std::string &path)
{
    const leadbytes *lead = pathleadbytes();
    for (std::size_t at = 1; at < path.size(); at += charsize(lead, path, at))
        if (ispathseparator(path[at]) && !ispathseparator(path[at - 1]) && charsize(lead, path, at) == 1)
            makedir(path.substr(0, at));
    return makedir(path);
}

void handtodisk(FILE *stream, diskhandover &handing, std::uint64_t n)
{
    handing.unhanded += n;
    if (handing.unhanded < handoverbytes)
        return;
    // Counting restarts from zero, so bytes beyond the threshold are not carried over.
    handing.unhanded = 0;
    startsync(stream);
}

bool closewritten(fileptr &stream)
{
    FILE *file = stream.release();
    // Buffered bytes may fail only when flushed, and ferror also tells of earlier failed writes.
    // The stream is closed below whatever the outcome, and release() keeps stream from closing it
    // again.
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

std::string temppattern(const std::string &target)
{
    const std::string tail = ".unfinished-XXXXXX";
    // The most bytes a name in a directory may have (a Windows name holds
    // 255 UTF-16 units, never fewer than its bytes).
    const std::size_t namemax = 255;
    std::size_t namestart = lastpart(target);
    std::size_t keep = target.size() - namestart;
    // Only the last part counts against the limit. The tail is 18 bytes, so a 300-byte name keeps
    // at most 237.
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

bool isstandardoutput(const std::string &path)
{
    if (path == "-")
        return true;
#ifdef _WIN32
    return false;
#else
    return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
#endif
}

bool isunfinishedof(const std::string &filename, const std::string &name)
{
    static const std::string tail = ".unfinished-";
    const std::size_t unique = 6;
    // An empty name accepts any target, but at least one byte must stand before the tail.
    if (filename.size() < tail.size() + unique + (name.empty() ? 1 : 0))
        return false;
    // For "a.txt.unfinished-Ab12Cd", 23 bytes long, at is 23 - 6 - 12 = 5, the length of "a.txt".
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
    // Equal sizes make at the stem's length, so the whole stem is compared. Long names that share
    // the kept bytes and length match alike.
    return filename.size() == pattern.size() && filename.compare(0, at, stem) == 0;
}

bool fitsinmemory(std::uint64_t bytes)
{
    std::uint64_t machine = physicalmemory();
    // A machine size of 0 sets no limit.
    return machine == 0 || bytes <= machine;
}
