#include "strtable/textform.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/textfile.h"
#include "strtable/strwrite.h"
#include "strtable/utf8.h"

void writetextcount(fieldblock &text, std::uint32_t count)
{
    putbytes(text, {std::to_string(count), "\r\n"});
}

void writetextentry(fieldblock &text, std::uint32_t tag, std::string_view key, std::string_view value)
{
    constexpr std::size_t digitsmax = 10;  // of a 32-bit tag
    std::size_t most = digitsmax + 1 + key.size() + 1 + value.size() + 2;
    if (most > roommax) {
        char digits[digitsmax];
        char *end = std::to_chars(digits, digits + digitsmax, tag).ptr;
        putbytes(text, {std::string_view(digits, static_cast<std::size_t>(end - digits)), " ", key, " ", value, "\r\n"});
        return;
    }
    // The usual short line, laid out in the block with two copies.
    char *at = reserveroom(text);
    at = std::to_chars(at, at + digitsmax, tag).ptr;
    *at++ = ' ';
    at = std::copy(key.begin(), key.end(), at);
    *at++ = ' ';
    at = std::copy(value.begin(), value.end(), at);
    *at++ = '\r';
    *at++ = '\n';
    commitroom(text, at);
}

namespace {

bool islinebreak(char c) { return c == '\r' || c == '\n'; }

// Two scans for one byte each: find_first_of would search the pair for every byte.
bool holdslinebreak(std::string_view text)
{
    return text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
}

// Whether any byte of a key of eight bytes or more is below '!', as every
// whitespace byte is: a word at a time, the last word overlapping the one
// before it, so the bytes past the last whole word cost no walk of their own.
bool holdsbelowbang(std::string_view key)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highbits = 0x8080808080808080;
    auto below = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + at, sizeof word);
        return (word - ones * 0x21) & ~word & highbits;
    };
    std::uint64_t seen = below(key.size() - 8);
    for (std::size_t at = 0; at + 8 < key.size(); at += 8)
        seen |= below(at);
    return seen != 0;
}

}  // namespace

const char *textformproblem(std::string_view key, std::string_view value, bool oneline)
{
    if (key.empty())
        return "the key is empty";
    // A line break is whitespace too: one walk over a good key, and only a
    // key with a byte below '!' is looked at byte by byte.
    if ((key.size() < 8 || holdsbelowbang(key)) &&
        findwhite(key.data(), key.data() + key.size()) != key.data() + key.size())
        return holdslinebreak(key) ? "the key holds a line break" : "the key holds whitespace";
    if (value.empty())
        return "the value is empty";
    // A value that starts with a byte other than whitespace is not only
    // whitespace: the usual value is walked once, for line breaks.
    bool whitefront = iswhite(value.front());
    if (whitefront && std::all_of(value.begin(), value.end(), iswhite))
        return "the value is only whitespace";
    if (!oneline && holdslinebreak(value))
        return "the value holds a line break";
    if (whitefront)
        return "the value starts with whitespace, which reading drops";
    return nullptr;
}

std::string linekey(std::string_view key)
{
    if (key.empty())
        return "?";
    std::string shown(key);
    std::replace_if(shown.begin(), shown.end(), iswhite, '?');
    return shown;
}

std::string linevalue(std::string_view value)
{
    if (value.empty())
        return "?";
    std::string shown(value);
    if (std::all_of(shown.begin(), shown.end(), iswhite))
        std::fill(shown.begin(), shown.end(), '?');
    std::replace_if(shown.begin(), shown.end(), islinebreak, '?');
    return shown;
}

namespace {

// A value that ends in a CR: a file whose line ends were converted twice,
// where the line break takes one CR and the value would keep the other.
const char *endsincr(textscan &scan, char last)
{
    if (last != '\r')
        return nullptr;
    scan.problemline = scan.fieldline;
    return scan.line > scan.fieldline ? "ends in CR CR LF: save it with CR LF"
                                      : "ends in a CR without a line feed: save it with CR LF";
}

// After a UTF-8 byte order mark: nullptr when the key and the value are
// UTF-8, else the problem, on the key's line when the key is not.
const char *notutf8(textscan &scan, std::string_view key, std::string_view value, unsigned long keyline)
{
    bool keyvalid = validutf8(key.data(), key.data() + key.size());
    if (keyvalid && validutf8(value.data(), value.data() + value.size()))
        return nullptr;
    scan.problemline = keyvalid ? scan.fieldline : keyline;
    return "holds bytes that are not UTF-8, though the file starts with a UTF-8 byte order mark";
}

// A field as the readers take it: up to its first zero byte.
std::string_view cutview(std::string_view field)
{
    const void *zero = std::memchr(field.data(), '\0', field.size());
    return zero ? field.substr(0, static_cast<std::size_t>(static_cast<const char *>(zero) - field.data())) : field;
}

// A value that lies in the scanner's buffer, widened to units straight in
// the block sixteen bytes at a time where the machine has SSE2 (every
// x86-64 one), with no byte-by-byte loop for the last few: the last sixteen
// may read past the value, still inside the buffer, and write past its
// units, in the block's room but not committed. Elsewhere, putunits.
void putwidened(fieldblock &block, std::string_view value, const textscan &scan)
{
#ifdef __SSE2__
    constexpr std::size_t step = 16;
    std::size_t rounded = (value.size() + step - 1) / step * step;
    const char *bufferend = scan.buffer.data() + scan.buffer.size();
    if (2 * rounded <= roommax && rounded <= static_cast<std::size_t>(bufferend - value.data())) {
        char *units = reserveroom(block);
        const __m128i zero = _mm_setzero_si128();
        for (std::size_t at = 0; at < rounded; at += step) {
            __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(value.data() + at));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(units + 2 * at), _mm_unpacklo_epi8(chars, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(units + 2 * at + step), _mm_unpackhi_epi8(chars, zero));
        }
        commitroom(block, units + 2 * value.size());
        return;
    }
#else
    (void)scan;
#endif
    putunits(block, value);
}

}  // namespace

problem readtextform(FILE *text, heldtable &table, workmeter *meter, std::uint64_t textsize, std::uint64_t *entrylike,
                     const tableplace &place)
{
    std::string units;  // a value's units, decoded from UTF-8
    std::string line;   // a value put out that is not taken from the buffer with its key
    tableout *out = nullptr;
    bool asked = false;
    return scanentries(
        text,
        [&](textscan &scan, std::uint32_t tag) -> const char * {
            // Where the values go is asked once the count is known.
            if (!asked) {
                asked = true;
                out = place ? place(scan.count) : nullptr;
            }
            // The key is appended straight to the held table, the value too
            // or put out: both taken from the scanner's buffer when they are
            // on the tag's line, as on almost every line, else scanned field
            // by field.
            std::string_view key, value;
            bool oneline = takewordandrest(scan, key, value);
            std::string &keys = keyblock(table);
            std::size_t keystart = keys.size();
            if (oneline)
                keys.append(key.data(), key.size());
            else if (!appendword(scan, keys))
                return "holds a tag but no key";
            notefield(scan, "key");
            unsigned long keyline = scan.fieldline;
            // The usual line holds no zero byte, and is searched for one once.
            bool cut = !oneline || std::memchr(key.data(), '\0', static_cast<std::size_t>(value.end() - key.begin()));
            std::uint64_t valuelength = 0;
            if (out) {
                // The value goes straight to the table, as units.
                if (!oneline) {
                    line.clear();
                    if (!appendrestofline(scan, line))
                        return "holds a tag and a key but no value";
                    value = line;
                }
                notefield(scan, "value");
                if (const char *why = endsincr(scan, value.back()))
                    return why;
                if (cut || scan.utf8mark) {
                    cutfield(keys, keystart);
                    value = cutview(value);
                }
                if (scan.utf8mark) {
                    table.wide = true;
                    if (const char *why = notutf8(scan, std::string_view(keys).substr(keystart), value, keyline))
                        return why;
                    units.resize(unitsize * value.size());
                    std::size_t n = static_cast<std::size_t>(putunits(&units[0], value.data(), value.size()) - units.data());
                    putbytes(*out->values, std::string_view(units.data(), n));
                    valuelength = n / unitsize;
                } else {
                    if (oneline)
                        putwidened(*out->values, value, scan);
                    else
                        putunits(*out->values, value);
                    valuelength = value.size();
                }
            } else {
                std::string &values = valueblock(table);
                std::size_t valuestart = values.size();
                if (oneline)
                    values.append(value.data(), value.size());
                else if (!appendrestofline(scan, values))
                    return "holds a tag and a key but no value";
                notefield(scan, "value");
                if (const char *why = endsincr(scan, values.back()))
                    return why;
                // A byte order mark says plainly that the file is UTF-8: its
                // characters become units, where without one each byte is a unit.
                if (scan.utf8mark) {
                    table.wide = true;
                    cutfield(keys, keystart);
                    cutfield(values, valuestart);
                    if (const char *why = notutf8(scan, std::string_view(keys).substr(keystart),
                                                  std::string_view(values).substr(valuestart), keyline))
                        return why;
                    units.resize(unitsize * (values.size() - valuestart));
                    const char *end = putunits(&units[0], values.data() + valuestart, values.size() - valuestart);
                    values.resize(valuestart);
                    values.append(units.data(), static_cast<std::size_t>(end - units.data()));
                } else if (cut) {
                    cutfield(keys, keystart);
                    cutfield(values, valuestart);
                }
                // Two bytes a unit when wide: a shift, not a division, on every entry.
                valuelength = (values.size() - valuestart) >> (table.wide ? 1 : 0);
            }
            std::size_t keylength = keys.size() - keystart;
            if (!recordholds(keylength, valuelength))
                return "holds a key or value longer than a record can hold";
            if (out) {
                // Once this value is counted: putrecords goes back to where the values go on.
                table.unitsput += valuelength;
                if (out->records.size() - out->used < tablerecordsize)
                    out->putrecords();
                putrecord(out->records.data() + out->used, tag, static_cast<std::uint32_t>(valuelength),
                          static_cast<std::uint32_t>(keylength));
                out->used += tablerecordsize;
                ++table.count;
            } else {
                addtableentry(table, tag, static_cast<std::uint32_t>(valuelength), static_cast<std::uint32_t>(keylength));
            }
            if (!heldfits(table))
                return "holds more entries than this machine's memory can hold";
            workdone(meter, table.count, scan.count, scanplace(scan), textsize);
            return nullptr;
        },
        entrylike);
}
