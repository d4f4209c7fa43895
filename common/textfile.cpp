#include "common/textfile.h"

#include <algorithm>
#include <cstring>

#include "common/messages.h"
#include "common/files.h"

namespace {

constexpr std::size_t scanblock = 64 * 1024;

// False at the end of the stream; otherwise at least one unread byte is in
// the buffer.
bool fill(textscan &scan)
{
    if (scan.at == scan.filled) {
        scan.passed += scan.filled;
        scan.filled = std::fread(scan.buffer.data(), 1, scan.buffer.size(), scan.stream);
        scan.at = 0;
    }
    return scan.at < scan.filled;
}

int peek(textscan &scan) { return fill(scan) ? static_cast<unsigned char>(scan.buffer[scan.at]) : EOF; }

void advance(textscan &scan)
{
    if (scan.buffer[scan.at++] == '\n')
        ++scan.line;
}

// False at the end of the stream. A buffer at a time, counting the lines.
bool skipwhite(textscan &scan)
{
    while (fill(scan)) {
        const char *bytes = scan.buffer.data();
        std::size_t at = scan.at;
        for (; at < scan.filled && iswhite(bytes[at]); ++at)
            scan.line += bytes[at] == '\n';
        scan.at = at;
        if (at < scan.filled)
            return true;
    }
    return false;
}

// Appends the unread bytes before the one that find(begin, end) points at
// (end for none), or before the end of the stream, a buffer at a time. What
// find stops at must include the line feed, so the line count stays with
// advance().
template <typename Find>
void takeuntil(textscan &scan, std::string &text, Find find)
{
    while (fill(scan)) {
        const char *begin = scan.buffer.data() + scan.at;
        const char *end = scan.buffer.data() + scan.filled;
        const char *stop = find(begin, end);
        text.append(begin, static_cast<std::size_t>(stop - begin));
        scan.at += static_cast<std::size_t>(stop - begin);
        if (stop != end)
            return;
    }
}

}  // namespace

textscan opentextscan(FILE *stream)
{
    textscan scan;
    scan.stream = stream;
    scan.buffer.resize(scanblock);
    return scan;
}

scanned scannumber(textscan &scan, std::uint32_t &number)
{
    if (!skipwhite(scan))
        return scanned::end;
    int c = peek(scan);
    if (c < '0' || c > '9')
        return scanned::nonumber;
    std::uint64_t value = 0;
    if (scan.filled - scan.at > 10) {
        // The usual tag, whole in the buffer: up to ten digits need no
        // clamping in 64 bits; any more are taken below, clamped as they come.
        const char *p = scan.buffer.data() + scan.at;
        for (const char *stop = p + 10; p < stop; ++p) {
            // One comparison a digit: a byte below '0' wraps past 9.
            unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
            if (digit > 9)
                break;
            value = value * 10 + digit;
        }
        value = std::min<std::uint64_t>(value, std::uint64_t{UINT32_MAX} + 1);
        scan.at = static_cast<std::size_t>(p - scan.buffer.data());
        c = static_cast<unsigned char>(*p);  // still in the buffer
    }
    while (c >= '0' && c <= '9') {
        // The digits in the buffer, then whatever the next fill brings.
        const char *p = scan.buffer.data() + scan.at;
        takedigits(p, scan.buffer.data() + scan.filled, value);
        scan.at = static_cast<std::size_t>(p - scan.buffer.data());
        c = peek(scan);
    }
    // "0x1A2B" is not the tag 0 before a name "x1A2B".
    if (c != EOF && !iswhite(static_cast<char>(c)))
        return scanned::nonumber;
    number = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
    return value > UINT32_MAX ? scanned::toolarge : scanned::ok;
}

bool appendword(textscan &scan, std::string &text)
{
    if (!skipwhite(scan))
        return false;
    scan.fieldline = scan.line;
    takeuntil(scan, text, findwhite);
    return true;
}

namespace {

const char *findlinefeed(const char *begin, const char *end)
{
    const void *found = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
    return found ? static_cast<const char *>(found) : end;
}

// Appends the rest of the line, without its line break (LF, or CR LF).
// False at the end of the stream.
bool appendline(textscan &scan, std::string &text)
{
    if (!fill(scan))
        return false;
    const char *begin = scan.buffer.data() + scan.at;
    const char *end = scan.buffer.data() + scan.filled;
    const char *stop = findlinefeed(begin, end);
    if (stop != end) {
        // The usual line, whole in the buffer: its CR is left out as it is taken.
        std::size_t n = static_cast<std::size_t>(stop - begin);
        text.append(begin, n > 0 && stop[-1] == '\r' ? n - 1 : n);
        scan.at += n;
        advance(scan);
        return true;
    }
    std::size_t start = text.size();
    takeuntil(scan, text, findlinefeed);
    if (peek(scan) == '\n') {
        advance(scan);
        if (text.size() > start && text.back() == '\r')
            text.pop_back();
    }
    return true;
}

}  // namespace

bool appendrestofline(textscan &scan, std::string &text)
{
    if (!skipwhite(scan))
        return false;
    scan.fieldline = scan.line;
    return appendline(scan, text);
}

bool takewordandrest(textscan &scan, std::string_view &word, std::string_view &rest)
{
    if (!fill(scan))
        return false;
    const char *begin = scan.buffer.data() + scan.at;
    const char *end = scan.buffer.data() + scan.filled;
    const char *feed = findlinefeed(begin, end);
    if (feed == end)
        return false;
    // Before the line feed every whitespace byte is on this line. Loops of
    // their own: find_if_not would call iswhite through its address.
    const char *wordstart = begin;
    while (wordstart < feed && iswhite(*wordstart))
        ++wordstart;
    const char *wordend = findwhite(wordstart, feed);
    const char *reststart = wordend;
    while (reststart < feed && iswhite(*reststart))
        ++reststart;
    if (wordstart == feed || reststart == feed)
        return false;
    word = std::string_view(wordstart, static_cast<std::size_t>(wordend - wordstart));
    // The rest is not empty: its first byte is not whitespace, so not a CR.
    rest = std::string_view(reststart, static_cast<std::size_t>(feed - reststart) - (feed[-1] == '\r'));
    scan.fieldline = scan.line;
    scan.at = static_cast<std::size_t>(feed - scan.buffer.data()) + 1;
    ++scan.line;
    return true;
}

bool scanline(textscan &scan, std::string &line)
{
    line.clear();
    return appendline(scan, line);
}

namespace {

// A byte order mark first: the UTF-8 one is skipped, a UTF-16 one refused.
bool takebyteordermark(textscan &scan)
{
    // fread gives less than asked only at the end, so a file of 3 bytes or
    // more has its first 3 in the buffer after the first fill.
    if (!fill(scan))
        return true;
    textmark mark = byteordermark(scan.buffer.data() + scan.at, scan.buffer.data() + scan.filled);
    if (mark == textmark::utf8) {
        scan.at += utf8marksize;
        scan.utf8mark = true;
    }
    return mark != textmark::utf16;
}

// A file that ends before its count of entry lines, naming the first entry
// that took a field from a later line: what a missing value does to the
// lines after it.
problem endsshort(std::uint32_t read, std::uint32_t count, const textscan &scan)
{
    std::string detail = "ends after " + std::to_string(read) + " of its " + std::to_string(count) + " entry lines";
    if (scan.ranfrom != 0)
        detail += "; line " + std::to_string(scan.ranfrom) + " holds no " + scan.ranfield +
                  " of its own and took it from line " + std::to_string(scan.ranto);
    return wholefile(std::move(detail));
}

// Whether the bytes from here to the end of the line start as an entry line
// does: blanks, a tag (digits, then a blank or a tab) and more than blanks
// after it. The line is read to its end.
bool entrylikeline(textscan &scan)
{
    auto blank = [](int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; };
    int c = peek(scan);
    for (; blank(c); c = peek(scan))
        ++scan.at;
    bool digits = false;
    for (; c >= '0' && c <= '9'; c = peek(scan), digits = true)
        ++scan.at;
    bool gap = false;
    for (; digits && (c == ' ' || c == '\t'); c = peek(scan), gap = true)
        ++scan.at;
    bool entrylike = gap && c != EOF && !iswhite(static_cast<char>(c));
    while (fill(scan)) {
        // The rest of the line is passed over, a buffer at a time.
        const char *begin = scan.buffer.data() + scan.at;
        const char *end = scan.buffer.data() + scan.filled;
        const void *feed = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
        if (!feed) {
            scan.at = scan.filled;
            continue;
        }
        scan.at += static_cast<std::size_t>(static_cast<const char *>(feed) - begin);
        advance(scan);
        break;
    }
    return entrylike;
}

problem scanlines(textscan &scan, const std::function<const char *(textscan &scan, std::uint32_t tag)> &entry,
                  std::uint64_t *entrylike)
{
    if (!takebyteordermark(scan))
        return wholefile("is saved as UTF-16: save it as ANSI or UTF-8");
    std::uint32_t count = 0;
    if (scannumber(scan, count) != scanned::ok)
        return wholefile("holds no entry count");
    scan.count = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag = 0;
        scanned got = scannumber(scan, tag);
        if (got == scanned::end)
            return endsshort(i, count, scan);
        unsigned long line = scan.line;
        if (got == scanned::toolarge)
            return atline(line, tagtoolarge);
        if (got == scanned::nonumber)
            return atline(line, "does not start with a tag");
        scan.tagline = line;
        scan.problemline = 0;
        if (const char *why = entry(scan, tag))
            return atline(scan.problemline ? scan.problemline : line, why);
    }
    // The last entry's line is read to its end: what is left begins a line.
    if (entrylike)
        while (fill(scan))
            *entrylike += entrylikeline(scan);
    return problem();
}

}  // namespace

problem scanentries(FILE *stream, const std::function<const char *(textscan &scan, std::uint32_t tag)> &entry,
                    std::uint64_t *entrylike)
{
    textscan scan = opentextscan(stream);
    problem found = scanlines(scan, entry, entrylike);
    // A read error looks like an early end to the scanner; name the real cause.
    if (std::ferror(stream))
        return unreadable(systemerror());
    return found;
}

void writeline(FILE *stream, const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputs("\r\n", stream);
}
