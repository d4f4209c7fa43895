#include "strtable/strread.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/fieldio.h"
#include "common/messages.h"

std::string damagedtable(const std::string &path, const std::string &problem)
{
    return "damaged string table " + printable(path) + ": " + problem;
}

namespace {

// What the check of the records finds besides damage.
struct tablesums {
    std::uint32_t count = 0;
    std::uint64_t valuesat = 0;  // where the values start
    std::uint64_t keysat = 0;    // where the keys start
    std::uint64_t largest = 0;   // the most units and bytes one entry holds
    std::uint64_t keybytes = 0;  // every key's bytes
};

// Reads the count and the records through stream, from the table's start,
// and checks that every value and key lies inside the file; when layout is
// given, it holds every record. The stream is left at the first value.
std::string checkrecords(FILE *stream, const std::string &path, std::uint64_t filesize, tablesums &sums,
                         tablelayout *layout)
{
    if (filesize < countsize)
        return damagedtable(path, "it is shorter than its " + std::to_string(countsize) + "-byte count");
    std::uint32_t count = readlong(stream);

    // Every entry needs a record; a count that cannot fit is refused before
    // anything is read or allocated for it.
    std::uint64_t at = countsize;
    if ((filesize - at) / tablerecordsize < count)
        return damagedtable(path, std::to_string(count) + " entries cannot fit in " + std::to_string(filesize) + " bytes");
    if (layout) {
        std::uint64_t need = tablerecordsize * count;
        if (!fitsinmemory(need))
            return needsmemory(path, need, physicalmemory());
        layout->tags.reserve(count);
        layout->valuelengths.reserve(count);
        layout->keylengths.reserve(count);
    }
    at += tablerecordsize * count;
    sums.count = count;
    sums.valuesat = at;

    // Each value and key must end inside the file. The running end of the
    // values is checked entry by entry, so it stays near the file size and
    // cannot wrap; the keys' sum stops growing once it is past the file.
    std::uint64_t keybytes = 0;
    std::vector<std::uint32_t> fields(3 * std::min(count, recordwindow));
    for (std::uint32_t i = 0; i < count;) {
        std::uint32_t records = std::min(count - i, recordwindow);
        readlongs(stream, fields.data(), 3 * records);
        for (std::uint32_t r = 0; r < records; ++r, ++i) {
            std::uint64_t valuelength = fields[3 * r + 1];
            std::uint64_t keylength = fields[3 * r + 2];
            at += unitsize * valuelength;
            if (at > filesize)
                return damagedtable(path, "the value of entry " + std::to_string(i) + " runs past the end of the file");
            if (keybytes <= filesize)
                keybytes += keylength;
            sums.largest = std::max(sums.largest, valuelength + keylength);
            if (layout) {
                layout->tags.push_back(fields[3 * r]);
                layout->valuelengths.push_back(fields[3 * r + 1]);
                layout->keylengths.push_back(fields[3 * r + 2]);
                layout->valueunits += valuelength;
                layout->keybytes += keylength;
            }
        }
    }
    sums.keysat = at;
    if (keybytes > filesize - sums.keysat) {
        // Which key it is takes one more look at the records.
        if (!streamseek(stream, countsize))
            return cannotread(path);
        for (std::uint32_t i = 0;; ++i) {
            readlong(stream);
            readlong(stream);
            at += readlong(stream);
            if (at > filesize || i + 1 == count)
                return damagedtable(path, "the key of entry " + std::to_string(i) + " runs past the end of the file");
        }
    }
    sums.keybytes = keybytes;
    std::string problem = streamproblem(stream);
    return problem.empty() ? problem : damagedtable(path, problem);
}

// Even, so that a unit never straddles two blocks: a read gives less than a
// whole block only at the end of the file.
constexpr std::size_t sectionblock = 256 * 1024;

// Another stream over the file at path, at position, to read a section
// through; nullptr when the file is no longer the one of filesize bytes that
// was checked.
fileptr reopen(const std::string &path, std::uint64_t filesize, std::uint64_t position)
{
    // Opened as the table was ("-" is standard input), and still a regular file.
    std::uint64_t size = 0;
    bool notregular = false;
    fileptr stream = openregular(path, size, notregular);
    // Unbuffered: the section's own block is the only copy.
    if (!stream || std::setvbuf(stream.get(), nullptr, _IONBF, 0) != 0 || !streamseek(stream.get(), position))
        return nullptr;
    if (size != filesize) {
        setsystemerror(0);  // another file now, not a failure of the system's
        return nullptr;
    }
    return stream;
}

bool opensection(tablesection &section, const std::string &path, std::uint64_t filesize, std::uint64_t position)
{
    section.stream = reopen(path, filesize, position);
    section.block.resize(sectionblock);
    return section.stream != nullptr;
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

}  // namespace

std::string openstrtable(fileptr stream, const std::string &path, std::uint64_t filesize, strreader &reader)
{
    tablesums sums;
    std::string problem = checkrecords(stream.get(), path, filesize, sums, nullptr);
    if (!problem.empty())
        return problem;
    if (!fitsinmemory(sums.largest))
        return needsmemory(path, sums.largest, physicalmemory());

    reader.count = sums.count;
    reader.left = sums.count;
    reader.fieldbytes = sums.keysat - sums.valuesat + sums.keybytes;
    if (!opensection(reader.values, path, filesize, sums.valuesat) ||
        !opensection(reader.keys, path, filesize, sums.keysat) || !streamseek(stream.get(), countsize))
        return cannotread(path);
    reader.records = std::move(stream);
    return std::string();
}

namespace {

// The next record's fields, from the window of records read.
void nextrecord(strreader &reader, std::uint32_t &tag, std::uint32_t &valuelength, std::uint32_t &keylength)
{
    if (reader.at == reader.window.size()) {
        std::uint32_t records = std::min(reader.left, recordwindow);
        reader.window.resize(3 * records);
        readlongs(reader.records.get(), reader.window.data(), reader.window.size());
        reader.left -= records;
        reader.at = 0;
    }
    tag = reader.window[reader.at++];
    valuelength = reader.window[reader.at++];
    keylength = reader.window[reader.at++];
    reader.fieldsread += unitsize * std::uint64_t{valuelength} + keylength;
}

}  // namespace

void readstrentry(strreader &reader, std::uint32_t &tag, std::string &key, std::string &value, bool *lost)
{
    if (lost)
        *lost = false;
    std::uint32_t valuelength = 0, keylength = 0;
    nextrecord(reader, tag, valuelength, keylength);
    takeunits(reader.values, valuelength, value, lost);
    cutatzero(value);
    takebytes(reader.keys, keylength, key);
    cutatzero(key);
}

void readstrunits(strreader &reader, std::uint32_t &tag, std::string &key, std::string &units)
{
    std::uint32_t valuelength = 0, keylength = 0;
    nextrecord(reader, tag, valuelength, keylength);
    takebytes(reader.values, unitsize * std::uint64_t{valuelength}, units);
    takebytes(reader.keys, keylength, key);
}

std::string strreadproblem(const strreader &reader, const std::string &path)
{
    // A section reads past its end in whole blocks, so only its own flag
    // tells a file that ended too soon; that is none of the system's errors.
    if (std::ferror(reader.records.get()))
        return cannotread(path);
    for (const tablesection *section : {&reader.values, &reader.keys})
        if (std::ferror(section->stream.get()))
            return cannotread(path);
    if (std::feof(reader.records.get()) || reader.values.ended || reader.keys.ended)
        return cannotread(path, 0);
    return std::string();
}

std::string readtablelayout(FILE *stream, const std::string &path, std::uint64_t filesize, tablelayout &layout)
{
    tablesums sums;
    return checkrecords(stream, path, filesize, sums, &layout);
}
