// The rules of names and paths that read the same on every system.
#include "common/names.h"

#include <algorithm>

// Finds, tests and replaces single-byte characters in strings that may hold double-byte ones. With
// no lead table the plain string calls do the work; with one, each function walks from the first
// byte in charsize() steps, because a byte alone does not tell whether it is the second half of a
// character. lastpart() and endsinseparator() put these walks to use on paths, with the table from
// pathleadbytes().
std::size_t findchar(const leadbytes *lead, std::string_view text, std::string_view set, std::size_t from)
{
    if (!lead)
        return text.find_first_of(set, from);
    std::size_t at = 0;
    // A from inside a double-byte character moves on to the next character, so the search does not
    // begin on a second byte.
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
    // With 0x83 a lead byte, the text 0x83 0x5C and at 1 take start from 0 to 2: that backslash
    // starts no character. at must not pass text.size().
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
