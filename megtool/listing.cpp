#include "megtool/listing.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/messages.h"
#include "common/signals.h"
#include "common/problem.h"
#include "strtable/strformat.h"
#include "strtable/textform.h"

namespace {

// The code point of the UTF-8 sequence that text begins with, and its length
// in n; false where no valid sequence begins (an overlong form, a surrogate,
// a code point past 0x10FFFF, a sequence cut short).
bool nextutf8(std::string_view text, std::size_t &n, char32_t &cp)
{
    unsigned lead = static_cast<unsigned char>(text[0]);
    n = lead < 0x80                    ? 1
        : lead >= 0xC2 && lead <= 0xDF ? 2
        : lead >= 0xE0 && lead <= 0xEF ? 3
        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                       : 0;
    if (n == 0 || text.size() < n)
        return false;
    cp = n == 1 ? lead : lead & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) {
        unsigned next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return false;
        cp = cp << 6 | (next & 0x3F);
    }
    static const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    return cp >= shortest[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

void putescape(std::string &json, char32_t unit)
{
    static const char digits[] = "0123456789abcdef";
    json += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        json += digits[unit >> shift & 0xF];
}

// One character of a JSON string: the control characters (C0, DEL and C1),
// the quote and the backslash escaped, the rest as UTF-8.
void putjsonchar(std::string &json, char32_t cp)
{
    switch (cp) {
    case '"':
        json += "\\\"";
        return;
    case '\\':
        json += "\\\\";
        return;
    case '\b':
        json += "\\b";
        return;
    case '\f':
        json += "\\f";
        return;
    case '\n':
        json += "\\n";
        return;
    case '\r':
        json += "\\r";
        return;
    case '\t':
        json += "\\t";
        return;
    default:
        break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
        putescape(json, cp);
    } else if (cp < 0x80) {
        json += static_cast<char>(cp);
    } else {
        int continuations = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
        unsigned marker = continuations == 1 ? 0xC0 : continuations == 2 ? 0xE0 : 0xF0;
        json += static_cast<char>(marker | cp >> (6 * continuations));
        for (int i = continuations - 1; i >= 0; --i)
            json += static_cast<char>(0x80 | (cp >> (6 * i) & 0x3F));
    }
}

// "key":"text" for bytes that are valid UTF-8, else "key_bytes":[n,...]:
// a JSON string holds characters, and any other bytes would be lost.
void putjsonbytes(std::string &json, const char *key, std::string_view bytes)
{
    std::string text;
    std::size_t n = 0;
    char32_t cp = 0;
    for (std::size_t at = 0; at < bytes.size(); at += n) {
        if (!nextutf8(bytes.substr(at), n, cp)) {
            json += std::string(",\"") + key + "_bytes\":[";
            for (std::size_t i = 0; i < bytes.size(); ++i)
                json += (i ? "," : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
            json += "]";
            return;
        }
        putjsonchar(text, cp);
    }
    json += std::string(",\"") + key + "\":\"" + text + "\"";
}

// "key":"text" for units of UTF-16, two bytes each, low byte first; a lone
// surrogate is its unit's escape, which JSON readers take as that unit.
void putjsonunits(std::string &json, const char *key, std::string_view units)
{
    auto unitat = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(units[2 * i]) |
                                     static_cast<unsigned char>(units[2 * i + 1]) << 8);
    };
    json += std::string(",\"") + key + "\":\"";
    std::size_t count = units.size() / unitsize;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t unit = unitat(i);
        char32_t low = i + 1 < count ? unitat(i + 1) : 0;
        if (unit >= 0xD800 && unit <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
            putjsonchar(json, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            putescape(json, unit);
        } else {
            putjsonchar(json, unit);
        }
    }
    json += "\"";
}

// The record's fields before its name, tab-separated, each with its tab.
std::string fieldsbefore(std::initializer_list<std::uint32_t> fields)
{
    std::string text;
    for (std::uint32_t field : fields)
        text += std::to_string(field) + '\t';
    return text;
}

// Ends a record of the shown or exact form with its name and writes it.
// False when the exact form cannot carry the name.
bool putline(FILE *stream, listform form, std::string text, std::string_view name)
{
    if (form == listform::exact) {
        if (name.find('\0') != std::string_view::npos)
            return false;
        text += name;
        text += '\0';
    } else {
        text += printable(name);
        // At a console the line is shown in its code page, as every line is.
        if (writeconsoleline(text, stream))
            return true;
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    return true;
}

void putjsonline(FILE *stream, std::string json)
{
    json += "}\n";
    std::fwrite(json.data(), 1, json.size(), stream);
}

}  // namespace

void listrecord(FILE *stream, listform form, bool withstart, const listedrecord &listed, const std::string &archivepath,
                report &out)
{
    const megrecord &record = listed.record;
    if (form == listform::json) {
        std::string json = "{\"position\":" + std::to_string(listed.position) + ",\"tag\":" + std::to_string(record.tag) +
                           ",\"size\":" + std::to_string(record.size) + ",\"start\":" + std::to_string(record.start);
        putjsonbytes(json, "name", listed.flatname);
        putjsonline(stream, json);
        return;
    }
    std::string text = withstart ? fieldsbefore({listed.position, record.tag, record.size, record.start})
                                 : fieldsbefore({listed.position, record.tag, record.size});
    if (!putline(stream, form, text, listed.flatname))
        refused(out, problemline(uncarried(listed.position, std::string(listed.flatname), "the name holds a zero byte"),
                                 "the -0 listing of " + archivepath));
}

void listentry(FILE *stream, listform form, const listedentry &entry, const std::string &tablepath, report &out)
{
    auto valuelength = static_cast<std::uint32_t>(entry.units.size() / unitsize);
    if (form == listform::json) {
        std::string json = "{\"position\":" + std::to_string(entry.position) + ",\"tag\":" + std::to_string(entry.tag) +
                           ",\"value_length\":" + std::to_string(valuelength);
        putjsonbytes(json, "key", entry.key);
        putjsonunits(json, "value", entry.units);
        putjsonline(stream, json);
        return;
    }
    if (!putline(stream, form, fieldsbefore({entry.position, entry.tag, valuelength}), entry.key))
        refused(out, problemline(uncarried(entry.position, std::string(entry.key), "the key holds a zero byte"),
                                 "the -0 listing of " + tablepath));
}
