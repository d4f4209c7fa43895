#include "strtable/strread.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/fieldio.h"
#include "common/messages.h"

namespace {

// Even, so that a unit never straddles two blocks: a read gives less than a
// whole block only at the end of the file.
constexpr std::size_t sectionblock = 256 * 1024;

// Records read at a time, in blocks as large as the sections': a table of
// many entries costs one read call per block of records, not one per few.
constexpr std::uint32_t recordblock = sectionblock / tablerecordsize;

// The next records as the table holds them, in one read; bytes the file
// cannot supply read as 0xFF, as every field read past the end does.
void readrecords(FILE *stream, std::vector<char> &bytes, std::uint32_t records)
{
    bytes.resize(tablerecordsize * records);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), '\xFF');
}

// The 32-bit field at bytes, least significant byte first.
std::uint32_t recordfield(const char *bytes)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// What the check of the records finds besides damage.
struct tablesums {
    std::uint32_t count = 0;
    std::uint64_t valuesat = 0;  // where the values start
    std::uint64_t keysat = 0;    // where the keys start
    std::uint64_t largest = 0;   // the most units and bytes one entry holds
    std::uint64_t keybytes = 0;  // every key's bytes
};

// 1. The count, and that every entry has room for its record: a count that
// cannot fit is refused before anything is read or allocated for it. With
// layout, room for every record, against the machine's memory.
problem checkcount(FILE *stream, std::uint64_t filesize, tablesums &sums, tablelayout *layout)
{
    if (filesize < countsize)
        return damagedtable("it is shorter than its " + std::to_string(countsize) + "-byte count");
    std::uint32_t count = readlong(stream);
    if ((filesize - countsize) / tablerecordsize < count)
        return damagedtable(std::to_string(count) + " entries cannot fit in " + std::to_string(filesize) + " bytes");
    if (layout) {
        std::uint64_t need = tablerecordsize * count;
        if (!fitsinmemory(need))
            return memoryneeded(need);
        layout->tags.reserve(count);
        layout->valuelengths.reserve(count);
        layout->keylengths.reserve(count);
    }
    sums.count = count;
    sums.valuesat = countsize + tablerecordsize * count;
    return problem();
}

// 2. The records, a block at a time: each value must end inside the file.
// The running end of the values is checked entry by entry, so it stays near
// the file size and cannot wrap; the keys' sum stops growing once it is past
// the file, and is checked whole after.
problem checklengths(FILE *stream, std::uint64_t filesize, tablesums &sums, tablelayout *layout)
{
    std::uint32_t count = sums.count;
    std::uint64_t at = sums.valuesat, keybytes = 0;
    std::vector<char> block;
    for (std::uint32_t i = 0; i < count;) {
        std::uint32_t records = std::min(count - i, recordblock);
        readrecords(stream, block, records);
        for (std::uint32_t r = 0; r < records; ++r, ++i) {
            const char *record = block.data() + tablerecordsize * r;
            std::uint32_t tag = recordfield(record);
            std::uint64_t valuelength = recordfield(record + 4);
            std::uint64_t keylength = recordfield(record + 8);
            at += unitsize * valuelength;
            if (at > filesize)
                return damagedtable("the value of entry " + std::to_string(i) + " runs past the end of the file");
            if (keybytes <= filesize)
                keybytes += keylength;
            sums.largest = std::max(sums.largest, valuelength + keylength);
            if (layout) {
                layout->tags.push_back(tag);
                layout->valuelengths.push_back(static_cast<std::uint32_t>(valuelength));
                layout->keylengths.push_back(static_cast<std::uint32_t>(keylength));
                layout->valueunits += valuelength;
                layout->keybytes += keylength;
            }
        }
    }
    sums.keysat = at;
    sums.keybytes = keybytes;
    return problem();
}

// 3. For keys that run past the end of the file, which key it is: one more
// look at the records.
problem findlongkey(FILE *stream, std::uint64_t filesize, const tablesums &sums)
{
    if (!streamseek(stream, countsize))
        return unreadable(systemerror());
    std::uint64_t at = sums.keysat;
    for (std::uint32_t i = 0;; ++i) {
        readlong(stream);
        readlong(stream);
        at += readlong(stream);
        if (at > filesize || i + 1 == sums.count)
            return damagedtable("the key of entry " + std::to_string(i) + " runs past the end of the file");
    }
}

// Reads the count and the records through stream, from the table's start,
// and checks that every value and key lies inside the file; when layout is
// given, it holds every record. The stream is left at the first value.
problem checkrecords(FILE *stream, std::uint64_t filesize, tablesums &sums, tablelayout *layout)
{
    if (problem found = checkcount(stream, filesize, sums, layout))
        return found;
    if (problem found = checklengths(stream, filesize, sums, layout))
        return found;
    if (sums.keybytes > filesize - sums.keysat)
        return findlongkey(stream, filesize, sums);
    return streamdamage(stream, problemkind::damagedtable);
}

// Another stream over the file, at position, to read a section through;
// the file must still be the one of filesize bytes that was checked.
problem opensection(tablesection &section, const tablereopen &reopen, std::uint64_t filesize,
                    std::uint64_t position)
{
    std::uint64_t size = 0;
    section.stream = reopen(size);
    // Unbuffered: the section's own block is the only copy.
    if (!section.stream || std::setvbuf(section.stream.get(), nullptr, _IONBF, 0) != 0 ||
        !streamseek(section.stream.get(), position))
        return unreadable(systemerror());
    if (size != filesize)
        return unreadable(0);  // another file now, not a failure of the system's
    section.block.resize(sectionblock);
    return problem();
}

// False, and the section marked as ended for good, when the file has no
// more bytes.
bool refill(tablesection &section)
{
    if (section.at == section.filled) {
        section.filled = std::fread(section.block.data(), 1, section.block.size(), section.stream.get());
        section.at = 0;
    }
    if (section.at == section.filled)
        section.ended = true;
    return section.at < section.filled;
}

// The next n bytes of the section into text, or with units, the low byte of
// each of the next n units. At the end of the file text holds what there was.
void takebytes(tablesection &section, std::uint64_t n, std::string &text)
{
    text.clear();
    if (text.capacity() < n)
        text.reserve(n);
    while (n > 0 && refill(section)) {
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, section.filled - section.at));
        text.append(section.block.data() + section.at, piece);
        section.at += piece;
        n -= piece;
    }
}

// Whether any of n units has a high byte other than zero: eight bytes at a
// time, the high bytes' mask over each word.
bool hashighbytes(const char *units, std::size_t n)
{
    constexpr std::uint64_t highbytes = 0xFF00FF00FF00FF00;
    std::uint64_t seen = 0;
    std::size_t bytes = 2 * n, at = 0;
    for (; bytes - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, units + at, sizeof word);
        seen |= word;
    }
    for (; at < bytes; at += 2)
        seen |= static_cast<std::uint64_t>(static_cast<unsigned char>(units[at + 1])) << 8;
    return (seen & highbytes) != 0;
}

// With high, also whether any unit taken has a high byte other than zero,
// which narrowing loses.
void takeunits(tablesection &section, std::uint64_t n, std::string &text, bool *high)
{
    text.clear();
    if (text.capacity() < n)
        text.reserve(n);
    while (n > 0 && refill(section)) {
        std::size_t units = static_cast<std::size_t>(std::min<std::uint64_t>(n, (section.filled - section.at) / 2));
        if (units == 0) {
            section.ended = true;  // half a unit, at the end of the file
            return;
        }
        std::size_t start = text.size();
        text.resize(start + units);
        if (high && !*high)
            *high = hashighbytes(section.block.data() + section.at, units);
        narrowunits(&text[start], section.block.data() + section.at, units);
        section.at += 2 * units;
        n -= units;
    }
}

// n bytes of the section: in its block when they lie whole there, else
// gathered into held.
std::string_view viewbytes(tablesection &section, std::uint64_t n, std::string &held)
{
    if (n <= section.filled - section.at) {
        const char *start = section.block.data() + section.at;
        section.at += static_cast<std::size_t>(n);
        return {start, static_cast<std::size_t>(n)};
    }
    takebytes(section, n, held);
    return held;
}

// Narrows n units into chars, and says whether any high byte is other than
// zero and whether any low byte is below 0x0E, as zero, LF and CR are: one
// walk, which the compiler turns into vector code, where three would each
// walk the value.
void narrowlooking(char *chars, const char *units, std::size_t n, bool &high, bool &low)
{
    unsigned char highs = 0, lows = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(units[2 * i]);
        chars[i] = static_cast<char>(c);
        highs |= static_cast<unsigned char>(units[2 * i + 1]);
        lows |= static_cast<unsigned char>(c < 0x0E);
    }
    high = highs != 0;
    low = lows != 0;
}

// The low byte of each of n units of the section, into narrowed: from the
// block in one step when they lie whole there, and then plain says that
// they hold no zero, CR or LF byte (false when that is not known).
std::string_view viewunits(tablesection &section, std::uint64_t n, std::string &narrowed, bool *high, bool &plain)
{
    if (n <= (section.filled - section.at) / 2) {
        const char *units = section.block.data() + section.at;
        std::size_t length = static_cast<std::size_t>(n);
        if (narrowed.size() < length)
            narrowed.resize(length);
        bool seenhigh = false, seenlow = false;
        narrowlooking(&narrowed[0], units, length, seenhigh, seenlow);
        if (high)
            *high = seenhigh;
        plain = !seenlow;
        section.at += 2 * length;
        return {narrowed.data(), length};
    }
    takeunits(section, n, narrowed, high);
    plain = false;
    return narrowed;
}

std::string_view cutview(std::string_view field) { return field.substr(0, field.find('\0')); }

}  // namespace

problem openstrtable(fileptr stream, std::uint64_t filesize, const tablereopen &reopen, strreader &reader)
{
    tablesums sums;
    if (problem found = checkrecords(stream.get(), filesize, sums, nullptr))
        return found;
    if (!fitsinmemory(sums.largest))
        return memoryneeded(sums.largest);

    reader.count = sums.count;
    reader.left = sums.count;
    reader.fieldbytes = sums.keysat - sums.valuesat + sums.keybytes;
    if (problem found = opensection(reader.values, reopen, filesize, sums.valuesat))
        return found;
    if (problem found = opensection(reader.keys, reopen, filesize, sums.keysat))
        return found;
    if (!streamseek(stream.get(), countsize))
        return unreadable(systemerror());
    reader.records = std::move(stream);
    return problem();
}

namespace {

// The next record's fields, from the window of records read.
void nextrecord(strreader &reader, std::uint32_t &tag, std::uint32_t &valuelength, std::uint32_t &keylength)
{
    if (reader.at == reader.window.size()) {
        std::uint32_t records = std::min(reader.left, recordblock);
        readrecords(reader.records.get(), reader.window, records);
        reader.left -= records;
        reader.at = 0;
    }
    const char *record = reader.window.data() + reader.at;
    tag = recordfield(record);
    valuelength = recordfield(record + 4);
    keylength = recordfield(record + 8);
    reader.at += tablerecordsize;
    reader.fieldsread += unitsize * std::uint64_t{valuelength} + keylength;
}

}  // namespace

void readstrviews(strreader &reader, std::uint32_t &tag, std::string_view &key, std::string_view &value, bool *lost)
{
    if (lost)
        *lost = false;
    std::uint32_t valuelength = 0, keylength = 0;
    nextrecord(reader, tag, valuelength, keylength);
    value = viewunits(reader.values, valuelength, reader.narrowed, lost, reader.plainvalue);
    if (!reader.plainvalue)
        value = cutview(value);
    key = cutview(viewbytes(reader.keys, keylength, reader.straddled));
}

void readstrentry(strreader &reader, std::uint32_t &tag, std::string &key, std::string &value, bool *lost)
{
    std::string_view keyview, valueview;
    readstrviews(reader, tag, keyview, valueview, lost);
    key.assign(keyview);
    value.assign(valueview);
}

void readstrunits(strreader &reader, std::uint32_t &tag, std::string &key, std::string &units)
{
    std::uint32_t valuelength = 0, keylength = 0;
    nextrecord(reader, tag, valuelength, keylength);
    takebytes(reader.values, unitsize * std::uint64_t{valuelength}, units);
    takebytes(reader.keys, keylength, key);
}

problem strreadproblem(const strreader &reader)
{
    // A section reads past its end in whole blocks, so only its own flag
    // tells a file that ended too soon; that is none of the system's errors.
    if (std::ferror(reader.records.get()))
        return unreadable(systemerror());
    for (const tablesection *section : {&reader.values, &reader.keys})
        if (std::ferror(section->stream.get()))
            return unreadable(systemerror());
    if (std::feof(reader.records.get()) || reader.values.ended || reader.keys.ended)
        return unreadable(0);
    return problem();
}

problem readtablelayout(FILE *stream, std::uint64_t filesize, tablelayout &layout)
{
    tablesums sums;
    return checkrecords(stream, filesize, sums, &layout);
}
