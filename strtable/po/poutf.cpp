// The PO file's texts as UTF-8: a key's bytes and a value's units made into
// the strings a PO file holds, with what PO cannot carry standing as '?',
// and UTF-8 text made into units.
#include <cstdint>
#include <string>

#include "strtable/po/pofile.h"
#include "strtable/po/poshared.h"
#include "strtable/utf8.h"

namespace {

// gettext's tools join a msgctxt and its msgid with this character, and
// refuse a string that holds it.
constexpr char32_t contextend = 0x04;

const unsigned char *bytesof(const char *text) { return reinterpret_cast<const unsigned char *>(text); }

void pututf8(std::string &text, char32_t cp)
{
    if (cp < 0x80) {
        text += static_cast<char>(cp);
        return;
    }
    // The lead byte's marker and the number of continuation bytes after it.
    unsigned marker = cp < 0x800 ? 0xC0 : cp < 0x10000 ? 0xE0 : 0xF0;
    int continuations = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
    text += static_cast<char>(marker | cp >> (6 * continuations));
    for (int i = continuations - 1; i >= 0; --i)
        text += static_cast<char>(0x80 | (cp >> (6 * i) & 0x3F));
}

char32_t unitat(const char *units, std::size_t i)
{
    const unsigned char *bytes = bytesof(units) + 2 * i;
    return static_cast<char32_t>(bytes[0] | bytes[1] << 8);
}

bool issurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool ishighsurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool islowsurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// '?' for what PO cannot carry, and the first reason why.
void putstandin(std::string &text, const char *&problem, const char *why)
{
    if (!problem)
        problem = why;
    text += '?';
}

}  // namespace

std::uint64_t unitcount(const char *text, std::size_t n)
{
    std::uint64_t units = 0;
    for (const unsigned char *p = bytesof(text), *end = p + n; p < end; ++p)
        units += ((*p & 0xC0) != 0x80) + (*p >= 0xF0);
    return units;
}

const char *pokeytext(const char *key, std::size_t n, std::string &text)
{
    const char *problem = nullptr;
    text.clear();
    text.reserve(n);
    const unsigned char *p = bytesof(key), *end = p + n;
    char32_t cp = 0;
    while (p < end) {
        std::size_t length = utf8at(p, end, cp);
        const char *why = length == 0 ? "the key is not valid UTF-8"
                          : cp == 0   ? "the key holds a zero byte"
                          : cp == contextend
                              ? "the key holds the byte 0x04, which gettext's tools take for the end of a msgctxt"
                              : nullptr;
        if (why) {
            putstandin(text, problem, why);
            ++p;
            continue;
        }
        text.append(reinterpret_cast<const char *>(p), length);
        p += length;
    }
    return problem;
}

const char *povaluetext(const char *units, std::size_t n, std::string &text)
{
    const char *problem = nullptr;
    text.clear();
    text.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t unit = unitat(units, i);
        if (ishighsurrogate(unit) && i + 1 < n && islowsurrogate(unitat(units, i + 1))) {
            pututf8(text, 0x10000 + ((unit - 0xD800) << 10) + (unitat(units, i + 1) - 0xDC00));
            ++i;
            continue;
        }
        const char *why = issurrogate(unit) ? "the value holds a surrogate unit without its pair"
                          : unit == 0       ? "the value holds a zero unit"
                          : unit == contextend
                              ? "the value holds the unit 0x0004, which gettext's tools take for the end of a msgctxt"
                              : nullptr;
        if (why)
            putstandin(text, problem, why);
        else
            pututf8(text, unit);
    }
    return problem;
}

bool textunits(const std::string &text, std::string &units)
{
    if (!validutf8(text.data(), text.data() + text.size()))
        return false;
    units.resize(2 * text.size());
    units.resize(static_cast<std::size_t>(putunits(&units[0], text.data(), text.size()) - units.data()));
    return true;
}
