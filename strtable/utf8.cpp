/*
 * Decodes UTF-8 one sequence at a time and writes it as 16-bit units. Both walkers step by the
 * length utf8at gives: validutf8 stops at the first 0, while putunits has no way to report one, so
 * its text must be valid beforehand.
 */
#include "strtable/utf8.h"

#include <algorithm>

std::size_t utf8at(const unsigned char *p, const unsigned char *end, char32_t &cp)
{
    // Read without a bounds check: callers keep p below end.
    unsigned lead = *p;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    // The range of the second byte narrows where a lead byte would allow an
    // overlong form, a surrogate or too high a code point.
    std::size_t n = 0;
    unsigned low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only spell codes below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // ED A0 80 would give the surrogate 0xD800, so the second byte stops at 9F.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Comes before the loop so that a sequence cut off by end is never read past it.
    if (static_cast<std::size_t>(end - p) < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        unsigned next = p[i];
        if (next < low || next > high)
            return 0;
        // Only the second byte has a narrowed range.
        low = 0x80;
        high = 0xBF;
        cp = cp << 6 | (next & 0x3F);
    }
    return n;
}

namespace {

const unsigned char *bytesof(const char *text) { return reinterpret_cast<const unsigned char *>(text); }

// The unit at out, low byte first; gives the end of what it put.
char *putunit(char *out, char32_t unit)
{
    *out++ = static_cast<char>(unit & 0xFF);
    *out++ = static_cast<char>(unit >> 8 & 0xFF);
    return out;
}

}  // namespace

bool validutf8(const char *begin, const char *end)
{
    const unsigned char *p = bytesof(begin), *last = bytesof(end);
    char32_t cp = 0;
    for (std::size_t n = 0; p < last; p += n)
        if ((n = utf8at(p, last, cp)) == 0)
            return false;
    return true;
}

char *putunits(char *out, const char *text, std::size_t n)
{
    const unsigned char *p = bytesof(text), *end = p + n;
    char32_t cp = 0;
    for (std::size_t length = 0; p < end; p += length) {
        // At least 1, or a length of 0 would loop forever.
        length = std::max<std::size_t>(utf8at(p, end, cp), 1);
        if (cp < 0x10000) {
            out = putunit(out, cp);
        } else {
            // 0x1F600 leaves 0xF600, giving D83D here and DE00 next.
            out = putunit(out, 0xD800 + ((cp - 0x10000) >> 10));
            out = putunit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}
