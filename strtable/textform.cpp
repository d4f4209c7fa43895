#include "textform.h"

#include <algorithm>

#include "console.h"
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
    if (std::any_of(key.begin(), key.end(), [](char c) { return iswhite(static_cast<unsigned char>(c)); }))
        return "the key holds whitespace";
    if (value.empty())
        return "the value is empty";
    if (std::all_of(value.begin(), value.end(), [](char c) { return iswhite(static_cast<unsigned char>(c)); }))
        return "the value is only whitespace";
    if (holdslinebreak(value))
        return "the value holds a line break";
    if (iswhite(static_cast<unsigned char>(value.front())))
        return "the value starts with whitespace, which reading drops";
    return nullptr;
}

namespace {

std::string readentries(textscan &scan, const std::string &textpath, strtable &table)
{
    std::uint32_t count = 0;
    if (scannumber(scan, count) != scanned::ok)
        return textpath + " holds no entry count";

    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag = 0;
        std::string key, value;
        scanned got = scannumber(scan, tag);
        if (got == scanned::end)
            return textpath + " ends after " + std::to_string(i) + " of its " + std::to_string(count) + " entry lines";
        // The message's place is made only when a message is needed.
        unsigned long line = scan.line;
        auto where = [&]() { return "line " + std::to_string(line) + " of " + textpath + " "; };
        if (got != scanned::ok)
            return where() + tagproblem(got);
        if (!scanword(scan, key))
            return where() + "holds a tag but no key";
        if (!scanrestofline(scan, value))
            return where() + "holds a tag and a key but no value";
        cutatzero(key);
        cutatzero(value);
        table.tags.push_back(tag);
        table.keys.push_back(std::move(key));
        table.values.push_back(std::move(value));
    }
    return std::string();
}

}  // namespace

std::string readtextform(FILE *text, const std::string &textpath, strtable &table)
{
    textscan scan = opentextscan(text);
    std::string problem = readentries(scan, textpath, table);
    // A read error looks like an early end to the scanner; name the real cause.
    if (scanfailed(scan))
        return textpath + " could not be read";
    return problem;
}
