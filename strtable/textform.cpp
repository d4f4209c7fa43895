#include "textform.h"

#include <algorithm>
#include <utility>

#include "messages.h"
#include "textfile.h"

void writetextcount(FILE *text, std::uint32_t count) { writeline(text, std::to_string(count)); }

void writetextentry(FILE *text, std::uint32_t tag, const std::string &key, const std::string &value)
{
    std::string line = std::to_string(tag);
    line.reserve(line.size() + 1 + key.size() + 1 + value.size());  // one allocation per line
    line += ' ';
    line += key;
    line += ' ';
    line += value;
    writeline(text, line);
}

namespace {

bool islinebreak(char c) { return c == '\r' || c == '\n'; }

// Two scans for one byte each: find_first_of would search the pair for every byte.
bool holdslinebreak(const std::string &text)
{
    return text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
}

}  // namespace

const char *textformproblem(const std::string &key, const std::string &value)
{
    if (key.empty())
        return "the key is empty";
    if (holdslinebreak(key))
        return "the key holds a line break";
    if (std::any_of(key.begin(), key.end(), iswhite))
        return "the key holds whitespace";
    if (value.empty())
        return "the value is empty";
    if (std::all_of(value.begin(), value.end(), iswhite))
        return "the value is only whitespace";
    if (holdslinebreak(value))
        return "the value holds a line break";
    if (iswhite(value.front()))
        return "the value starts with whitespace, which reading drops";
    return nullptr;
}

std::string uncarriedentry(std::size_t position, const std::string &key, const std::string &where,
                           const char *problem)
{
    return "cannot carry entry " + std::to_string(position) + " \"" + printable(key) + "\" in " + printable(where) +
           ": " + problem;
}

std::string linekey(const std::string &key)
{
    if (key.empty())
        return "?";
    std::string shown = key;
    std::replace_if(shown.begin(), shown.end(), iswhite, '?');
    return shown;
}

std::string linevalue(const std::string &value)
{
    if (value.empty())
        return "?";
    std::string shown = value;
    if (std::all_of(shown.begin(), shown.end(), iswhite))
        std::fill(shown.begin(), shown.end(), '?');
    std::replace_if(shown.begin(), shown.end(), islinebreak, '?');
    return shown;
}

std::string readtextform(FILE *text, const std::string &textpath, strtable &table)
{
    return scanentries(text, textpath, [&](textscan &scan, std::uint32_t tag) -> const char * {
        std::string key, value;
        if (!scanword(scan, key))
            return "holds a tag but no key";
        if (!scanrestofline(scan, value))
            return "holds a tag and a key but no value";
        cutatzero(key);
        cutatzero(value);
        table.tags.push_back(tag);
        table.keys.push_back(std::move(key));
        table.values.push_back(std::move(value));
        return nullptr;
    });
}
