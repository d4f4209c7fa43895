// Reading a PO file: its lines, each entry laid out over the bytes of the
// file already read, and the string table the entries make.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/messages.h"
#include "common/files.h"
#include "common/names.h"
#include "common/textfile.h"
#include "strtable/po/pofile.h"
#include "strtable/po/poshared.h"
#include "strtable/utf8.h"

namespace {

// A string of the entry being read, as where it lies in the file's buffer.
struct span {
    std::size_t begin = 0, end = 0;
    std::size_t size() const { return end - begin; }
};

// What the lines of one entry have given so far.
struct poentry {
    unsigned long line = 0;  // of its first keyword; 0 while it has none
    bool tagged = false;
    std::uint32_t tag = 0;
    bool repeated = false;
    std::uint32_t repeat = 0;
    bool fuzzy = false;
    bool hascontext = false, hasid = false, hasstr = false;
    span context, id, str;
};

// An entry as it is held: its tag, units, key bytes and value bytes, each
// in 7-bit groups (low group first, the high bit set on all but the last),
// then the key and the value's UTF-8 text. The lines of an entry that is
// taken hold at least 34 bytes besides its strings ("#.tag 0", msgctxt"",
// msgid"", msgstr"" and three line breaks), more than these fields take,
// and each string is at most as long as it is written: the entries laid out
// so far never reach the bytes not yet read.
constexpr std::size_t fieldsmax = 4 * 5;  // a value's bytes are below 2^35 too

// The file is read into the buffer a block at a time, after what is still
// to be read. Once more than a block lies between where the next string
// byte goes and what is still to be read, that moves down to fieldsmax past
// it: the room for the fields of the entry being read, whose lines read
// before no longer count. So the buffer touches the entries, a block and the
// longest line.
constexpr std::size_t readblock = 1 << 20;

struct poreader {
    poreader(FILE *from, bool fuzzy, poentries &into, std::size_t size, workmeter *told)
        : stream(from), usefuzzy(fuzzy), entries(into), bytes(into.bytes.get()), left(size), total(size), meter(told)
    {
    }
    FILE *stream;
    bool usefuzzy;
    poentries &entries;
    char *bytes;  // room for the whole file; a byte never lies past where it lies in the file
    std::size_t left;                    // the bytes of the file not yet read
    std::size_t total;                   // the file's size
    workmeter *meter;                    // told of each entry, or nullptr
    std::size_t unread = 0, filled = 0;  // the bytes read from the file and not yet taken
    std::size_t searched = 0;            // up to where they hold no line feed
    bool ended = false;                  // the file has no more
    // Where the next byte of a string goes: after the entries laid out, and
    // the strings of the entry being read, one after another in the order
    // of its keywords.
    std::size_t at = 0;
    poentry entry;
    span *open = nullptr;      // the string that a line of only a string goes on
    unsigned long line = 0;    // the line being read
    unsigned long where = 0;   // the line a problem names
    bool sawheader = false;
    std::string said;  // a problem worded with what the file holds
};

// The next line, without its line break (a line feed, and a carriage return
// before it), into [begin, end); false at the end of the file.
bool nextline(poreader &r, const char *&begin, const char *&end)
{
    while (true) {
        const char *from = r.bytes + r.searched, *last = r.bytes + r.filled;
        if (const void *feed = std::memchr(from, '\n', static_cast<std::size_t>(last - from))) {
            begin = r.bytes + r.unread;
            end = static_cast<const char *>(feed);
            r.unread = r.searched = static_cast<std::size_t>(end - r.bytes) + 1;
            if (end > begin && end[-1] == '\r')
                --end;
            return true;
        }
        r.searched = r.filled;
        if (r.ended) {
            begin = r.bytes + r.unread;
            end = last;
            r.unread = r.filled;
            return begin < end;
        }
        if (r.unread - r.at > fieldsmax + readblock) {
            std::size_t to = r.at + fieldsmax, n = r.filled - r.unread;
            std::memmove(r.bytes + to, r.bytes + r.unread, n);
            r.searched = r.filled = to + n;
            r.unread = to;
        }
        std::size_t room = std::min(readblock, r.left);
        std::size_t got = std::fread(r.bytes + r.filled, 1, room, r.stream);
        r.filled += got;
        r.left -= got;
        r.ended = got < room || r.left == 0;
    }
}

void clearcomments(poentry &e)
{
    e.tagged = e.repeated = e.fuzzy = false;
    e.tag = e.repeat = 0;
}

void clearentry(poreader &r)
{
    clearcomments(r.entry);
    r.entry.line = 0;
    r.entry.hascontext = r.entry.hasid = r.entry.hasstr = false;
    r.at = r.entries.used;
    r.open = nullptr;
}

bool startswith(const char *p, const char *end, const char *word)
{
    std::size_t n = std::strlen(word);
    return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

void skipwhite(const char *&p, const char *end)
{
    while (p < end && iswhite(*p))
        ++p;
}

// A decimal number of 32 bits at p, with at least one digit; toolarge when
// it does not fit.
bool takenumber(const char *&p, const char *end, std::uint32_t &number, bool &toolarge)
{
    const char *start = p;
    std::uint64_t value = 0;
    takedigits(p, end, value);
    toolarge = value > UINT32_MAX;
    number = static_cast<std::uint32_t>(value);
    return p > start;
}

bool startsfolded(std::string_view text, std::string_view word)
{
    return text.size() >= word.size() && std::equal(word.begin(), word.end(), text.begin(), [](char w, char t) {
               return asciiupper(w) == asciiupper(t);
           });
}

// The charset that the header's Content-Type field names, as written; empty
// when it names none. Only that field counts: "charset=" in another field
// (a project's name, a note) says nothing of the file.
std::string headercharset(std::string_view header)
{
    for (std::size_t at = 0; at < header.size();) {
        std::size_t end = std::min(header.find('\n', at), header.size());
        std::string_view field = header.substr(at, end - at);
        at = end + 1;
        if (!startsfolded(field, "content-type:"))
            continue;
        for (std::size_t c = 0; c < field.size(); ++c) {
            if (!startsfolded(field.substr(c), "charset="))
                continue;
            std::size_t from = c + std::strlen("charset="), to = from;
            while (to < field.size() && (std::isalnum(static_cast<unsigned char>(field[to])) || field[to] == '-' ||
                                         field[to] == '_' || field[to] == '.' || field[to] == ':'))
                ++to;
            return std::string(field.substr(from, to - from));
        }
        return std::string();
    }
    return std::string();
}

// Whether a charset is read as UTF-8: UTF-8 itself, ASCII, the placeholder
// of a fresh template, or none named.
bool readsasutf8(const std::string &charset)
{
    for (const char *name : {"", "utf-8", "utf8", "ascii", "us-ascii", "charset"})
        if (charset.size() == std::strlen(name) && startsfolded(charset, name))
            return true;
    return false;
}

char *putgroups(char *at, std::uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        *at++ = static_cast<char>(0x80 | (value & 0x7F));
    *at++ = static_cast<char>(value);
    return at;
}

std::uint64_t takegroups(const char *&at)
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        unsigned char group = static_cast<unsigned char>(*at++);
        value |= std::uint64_t{group & 0x7Fu} << shift;
        if (group < 0x80)
            return value;
    }
}

// The entry's fields, key and value after the entries before it.
void layout(poreader &r, const span &key, const span &value, std::uint64_t units)
{
    char fields[fieldsmax];
    char *fieldsend = putgroups(putgroups(putgroups(putgroups(fields, r.entry.tag), units), key.size()), value.size());
    char *start = r.bytes + r.entries.used;
    char *keyat = start + (fieldsend - fields), *valueat = keyat + key.size();
    // The key is the entry's first string, so the value moves first: it may
    // lie where the key goes, and the key before where the value goes.
    std::memmove(valueat, r.bytes + value.begin, value.size());
    std::memmove(keyat, r.bytes + key.begin, key.size());
    std::memcpy(start, fields, static_cast<std::size_t>(fieldsend - fields));
    r.entries.used = static_cast<std::size_t>(valueat + value.size() - r.bytes);
    ++r.entries.count;
    workdone(r.meter, r.entries.count, 0, r.total - r.left - r.unread, r.total);
}

const char *takeentry(poreader &r)
{
    poentry &e = r.entry;
    if (!e.hasid)
        return "holds msgctxt without msgid";
    if (!e.hasstr)
        return "holds an entry without msgstr";
    if (!e.hascontext && e.id.size() == 0) {
        std::string charset = headercharset(std::string_view(r.bytes + e.str.begin, e.str.size()));
        if (!readsasutf8(charset)) {
            r.said = "holds a header that names the charset " + printable(charset) +
                     ", not UTF-8: convert the file with msgconv -t UTF-8";
            return r.said.c_str();
        }
        r.sawheader = true;
        clearentry(r);
        return nullptr;
    }
    if (!e.hascontext)
        return "holds an entry without msgctxt, which holds its key";
    if (!e.tagged)
        return "holds an entry without its tag comment (#. tag N)";
    if (e.repeated) {
        std::string suffix = repeatsuffix(e.repeat);
        if (e.context.size() < suffix.size() ||
            std::memcmp(r.bytes + e.context.end - suffix.size(), suffix.data(), suffix.size()) != 0)
            return "holds a msgctxt that does not end in the \" (repeat N)\" its tag comment names";
        e.context.end -= suffix.size();
    }
    const span &value = e.str.size() != 0 && (!e.fuzzy || r.usefuzzy) ? e.str : e.id;
    std::uint64_t units = unitcount(r.bytes + value.begin, value.size());
    if (e.context.size() > lengthmax || units > lengthmax)
        return "holds an entry longer than a record can hold";
    if (r.entries.count == UINT32_MAX)
        return "holds one entry more than a string table can count";
    layout(r, e.context, value, units);
    clearentry(r);
    return nullptr;
}

// The entry read so far, into the entries. Its problems name the line of its
// first keyword.
const char *finishentry(poreader &r)
{
    const char *problem = takeentry(r);
    if (problem)
        r.where = r.entry.line;
    return problem;
}

// A comment starts an entry, so the entry before it ends.
const char *finishbegun(poreader &r) { return r.entry.line ? finishentry(r) : nullptr; }

// A word, whitespace and a decimal number at p, as in "tag 12".
bool takeworded(const char *&p, const char *end, const char *word, std::uint32_t &number, bool &toolarge)
{
    if (!startswith(p, end, word))
        return false;
    const char *q = p + std::strlen(word), *digits = q;
    skipwhite(q, end);
    if (q == digits || !takenumber(q, end, number, toolarge))
        return false;
    p = q;
    return true;
}

// "tag T" or "tag T repeat N", the whole of an extracted comment. One whose
// "tag" is followed by a number or a sign is meant as a tag comment and must
// be one; any other extracted comment is the translators' and is passed over.
const char *tagcomment(poreader &r, const char *p, const char *end)
{
    std::uint32_t tag = 0, repeat = 0;
    bool tagtoolong = false, repeattoolong = false;
    skipwhite(p, end);
    if (!startswith(p, end, "tag"))
        return nullptr;
    const char *after = p + std::strlen("tag"), *number = after;
    skipwhite(number, end);
    if (number == after || number == end || !(std::isdigit(static_cast<unsigned char>(*number)) || *number == '-' || *number == '+'))
        return nullptr;
    takeworded(p, end, "tag", tag, tagtoolong);
    const char *gap = p;
    skipwhite(p, end);
    bool repeated = p > gap && takeworded(p, end, "repeat", repeat, repeattoolong);
    skipwhite(p, end);
    if (p != end)
        return "holds a tag comment that is not \"#. tag N\" or \"#. tag N repeat M\"";
    if (tagtoolong)
        return tagtoolarge;
    if (repeattoolong)
        return "holds a repeat number above 4294967295";
    poentry &e = r.entry;
    // msgcat keeps two comments that differ only in their line ends, a CR
    // LF file's and an LF copy's: the same tag twice is one tag.
    if (e.tagged && (e.tag != tag || e.repeated != repeated || e.repeat != repeat))
        return "holds a second tag comment for one entry";
    e.tagged = true;
    e.tag = tag;
    e.repeated = repeated;
    e.repeat = repeat;
    return nullptr;
}

void flagcomment(poreader &r, const char *p, const char *end)
{
    while (p < end) {
        const char *flag = p;
        while (p < end && *p != ',')
            ++p;
        const char *last = p;
        skipwhite(flag, last);
        while (last > flag && iswhite(last[-1]))
            --last;
        if (last - flag == 5 && std::memcmp(flag, "fuzzy", 5) == 0)
            r.entry.fuzzy = true;
        if (p < end)
            ++p;
    }
}

int hexdigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One escape after its backslash, at p, as one byte at out.
const char *takeescape(const char *&p, const char *end, char *&out)
{
    static const char simple[] = "n\nt\tr\ra\ab\bf\fv\v\\\\\"\"''??";
    if (p == end)
        return "holds a string without its closing quote";
    char c = *p++;
    for (const char *s = simple; *s; s += 2) {
        if (*s == c) {
            *out++ = s[1];
            return nullptr;
        }
    }
    unsigned value = 0;
    if (c >= '0' && c <= '7') {
        value = static_cast<unsigned>(c - '0');
        for (int i = 1; i < 3 && p < end && *p >= '0' && *p <= '7'; ++i, ++p)
            value = value * 8 + static_cast<unsigned>(*p - '0');
    } else if (c == 'x' && p < end && hexdigit(*p) >= 0) {
        for (int i = 0; i < 2 && p < end && hexdigit(*p) >= 0; ++i, ++p)
            value = value * 16 + static_cast<unsigned>(hexdigit(*p));
    } else {
        return "holds an unknown escape sequence";
    }
    if (value > 0xFF)
        return "holds an unknown escape sequence";
    *out++ = static_cast<char>(value);
    return nullptr;
}

// One or more quoted strings, the rest of the line from p, onto field, the
// last string begun. Each goes to r.at with its escapes undone, never longer
// than it is written, so it never passes p.
const char *takestrings(poreader &r, const char *p, const char *end, span &field)
{
    while (p < end) {
        if (*p != '"')
            return "holds something other than a string after its keyword";
        ++p;
        char *segment = r.bytes + r.at, *out = segment;
        while (true) {
            const char *plain = p;
            while (p < end && *p != '"' && *p != '\\')
                ++p;
            std::memmove(out, plain, static_cast<std::size_t>(p - plain));
            out += p - plain;
            if (p == end)
                return "holds a string without its closing quote";
            if (*p++ == '"')
                break;
            if (const char *problem = takeescape(p, end, out))
                return problem;
        }
        if (std::memchr(segment, '\0', static_cast<std::size_t>(out - segment)))
            return "holds a zero character, which gettext's tools take for the end of a string";
        if (!validutf8(segment, out))
            return "holds a string that is not valid UTF-8";
        r.at = field.end = static_cast<std::size_t>(out - r.bytes);
        skipwhite(p, end);
    }
    return nullptr;
}

// A keyword's string begins where the strings before it end.
span &beginstring(poreader &r, span &field)
{
    field.begin = field.end = r.at;
    r.open = &field;
    return field;
}

const char *takekeyword(poreader &r, const char *p, const char *end)
{
    const char *word = p;
    while (p < end && !iswhite(*p) && *p != '"')
        ++p;
    std::string_view keyword(word, static_cast<std::size_t>(p - word));
    poentry &e = r.entry;
    if (keyword == "msgid_plural" || keyword.substr(0, 7) == "msgstr[")
        return "holds a plural entry, which a string table cannot hold";
    if (keyword == "msgctxt") {
        if (const char *problem = finishbegun(r))
            return problem;
        e.line = r.line;
        e.hascontext = true;
        beginstring(r, e.context);
    } else if (keyword == "msgid") {
        if (e.hasid) {
            if (const char *problem = finishentry(r))
                return problem;
        }
        if (!e.line)
            e.line = r.line;
        e.hasid = true;
        beginstring(r, e.id);
    } else if (keyword == "msgstr") {
        if (!e.hasid || e.hasstr)
            return "holds msgstr without msgid";
        e.hasstr = true;
        beginstring(r, e.str);
    } else {
        return "is not a line of a PO file";
    }
    skipwhite(p, end);
    if (p == end)
        return "holds a keyword without its string";
    return takestrings(r, p, end, *r.open);
}

const char *takeline(poreader &r, const char *p, const char *end)
{
    skipwhite(p, end);
    if (p == end)
        return nullptr;
    if (*p == '#') {
        ++p;
        if (p < end && *p == '~') {
            // An obsolete entry: the comments before it are its own.
            if (const char *problem = finishbegun(r))
                return problem;
            clearcomments(r.entry);
            return nullptr;
        }
        if (const char *problem = finishbegun(r))
            return problem;
        if (p < end && *p == '.')
            return tagcomment(r, p + 1, end);
        if (p < end && *p == ',')
            flagcomment(r, p + 1, end);
        return nullptr;
    }
    if (*p == '"') {
        if (!r.open)
            return "holds a string that follows no keyword";
        return takestrings(r, p, end, *r.open);
    }
    return takekeyword(r, p, end);
}

// What the first line tells of a file that is not PO text at all, worded to
// follow its path; nullptr for none. UTF-16 (with its byte order mark, or
// without, an ASCII character and a zero byte) reads as nothing but bytes
// out of place, and a file whose lines end in CR alone as one long line.
const char *firstline(const char *begin, const char *end)
{
    if (byteordermark(begin, end) == textmark::utf16 || (end - begin >= 2 && (begin[0] == '\0') != (begin[1] == '\0')))
        return "is saved as UTF-16: save it as UTF-8";
    const void *cr = std::memchr(begin, '\r', static_cast<std::size_t>(end - begin));
    if (cr && static_cast<const char *>(cr) + 1 < end && static_cast<const char *>(cr)[1] != '\r')
        return "has lines ended by CR alone: save it with LF line ends";
    return nullptr;
}

// The lines of the file, the entries laid over them.
problem readlines(poreader &r)
{
    const char *begin = nullptr, *end = nullptr, *why = nullptr;
    for (r.line = 1; !why && nextline(r, begin, end); ++r.line) {
        r.where = r.line;
        if (r.line == 1) {
            if (const char *whole = firstline(begin, end))
                return wholefile(whole);
            // Some editors put a byte order mark at the start of UTF-8.
            if (byteordermark(begin, end) == textmark::utf8)
                begin += utf8marksize;
        }
        why = takeline(r, begin, end);
    }
    // A file longer than it was when opened is not the one the room was for.
    if (std::ferror(r.stream))
        return unreadable(systemerror());
    if (r.left == 0 && std::fgetc(r.stream) != EOF)
        return unreadable(0);
    if (!why)
        why = finishbegun(r);
    if (why)
        return atline(r.where, why);
    // Not even a header: an empty file, or one of comments alone, is no dump
    // of a table, even of an empty one.
    if (!r.sawheader && r.entries.count == 0)
        return wholefile("holds no entry, not even the header of a PO file");
    return problem();
}

}  // namespace

problem readpoentries(FILE *stream, std::uint64_t size, bool usefuzzy, poentries &entries, workmeter *meter)
{
    if (!fitsinmemory(size) || size > SIZE_MAX)
        return memoryneeded(size);
    // Memory the buffer does not touch is not taken from the machine.
    entries.bytes.reset(new char[static_cast<std::size_t>(size)]);
    entries.used = 0;
    entries.count = 0;
    poreader r(stream, usefuzzy, entries, static_cast<std::size_t>(size), meter);
    return readlines(r);
}

namespace {

// An entry's fields and where its key and value lie.
struct heldentry {
    std::uint32_t tag, units;
    const char *key, *value;
    std::size_t keybytes, valuebytes;
};

// The entry at at, which moves past it.
heldentry takeheld(const poentries &entries, std::size_t &at)
{
    const char *p = entries.bytes.get() + at;
    heldentry e;
    e.tag = static_cast<std::uint32_t>(takegroups(p));
    e.units = static_cast<std::uint32_t>(takegroups(p));
    e.keybytes = static_cast<std::size_t>(takegroups(p));
    e.valuebytes = static_cast<std::size_t>(takegroups(p));
    e.key = p;
    e.value = p + e.keybytes;
    at = static_cast<std::size_t>(e.value + e.valuebytes - entries.bytes.get());
    return e;
}

}  // namespace

void writepotable(fieldblock &out, const poentries &entries)
{
    putlong(out, entries.count);
    for (std::size_t at = 0; at < entries.used;) {
        heldentry e = takeheld(entries, at);
        putlong(out, e.tag);
        putlong(out, e.units);
        putlong(out, static_cast<std::uint32_t>(e.keybytes));
    }
    for (std::size_t at = 0; at < entries.used;) {
        heldentry e = takeheld(entries, at);
        // A piece of text gives at most twice its bytes in units; it is cut
        // where a character starts.
        for (const char *p = e.value, *end = p + e.valuebytes; p < end;) {
            const char *stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), roommax / 2);
            while (stop < end && (*stop & 0xC0) == 0x80)
                --stop;
            commitroom(out, putunits(reserveroom(out), p, static_cast<std::size_t>(stop - p)));
            p = stop;
        }
    }
    for (std::size_t at = 0; at < entries.used;) {
        heldentry e = takeheld(entries, at);
        putbytes(out, std::string_view(e.key, e.keybytes));
    }
}

problem readpofile(FILE *stream, bool usefuzzy, unittable &table)
{
    std::uint64_t size = 0;
    if (!streamsize(stream, size))
        return unreadable(systemerror());
    poentries entries;
    if (problem found = readpoentries(stream, size, usefuzzy, entries))
        return found;
    std::string key, units;
    for (std::size_t at = 0; at < entries.used;) {
        heldentry e = takeheld(entries, at);
        key.assign(e.key, e.keybytes);
        units.resize(2 * e.valuebytes);
        units.resize(static_cast<std::size_t>(putunits(&units[0], e.value, e.valuebytes) - units.data()));
        addunitentry(table, e.tag, key, units);
    }
    return problem();
}
