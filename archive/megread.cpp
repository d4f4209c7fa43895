#include "archive/megread.h"

#include <algorithm>
#include <cstring>

#include "common/fieldio.h"
#include "archive/megformat.h"
#include "common/messages.h"
#include "common/files.h"
#include "common/names.h"

namespace {

problem shortheader()
{
    return damagedarchive("it is shorter than its " + std::to_string(headersize) + "-byte header");
}

// The next n records, of the five fields of each all but the index.
void readrecords(FILE *archive, std::vector<megrecord> &records, std::uint32_t n)
{
    std::uint32_t fields[5 * 256];
    records.resize(n);
    for (std::uint32_t i = 0; i < n;) {
        std::uint32_t piece = std::min<std::uint32_t>(n - i, 256);
        readlongs(archive, fields, 5 * piece);
        for (std::uint32_t r = 0; r < piece; ++r, ++i)
            records[i] = megrecord{fields[5 * r], fields[5 * r + 2], fields[5 * r + 3], fields[5 * r + 4]};
    }
}

// A block of names ends after this many, or once it holds this many bytes,
// so that reading one again costs bounded memory whatever the names' lengths.
constexpr std::uint32_t blocknames = recordwindow;
constexpr std::uint64_t blockbytes = 1024 * 1024;

// A hash of a name as stored, and its length, added to a block's hash: eight
// bytes at a time, cheap beside reading them, and enough to tell a table
// that changed between two reads.
std::uint64_t hashname(std::uint64_t hash, const char *bytes, std::size_t n)
{
    constexpr std::uint64_t mix = 0x9e3779b97f4a7c15ull;
    hash = (hash ^ n) * mix;
    std::size_t at = 0;
    for (; n - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        hash = (hash ^ word) * mix;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes + at, n - at);
    hash = (hash ^ tail) * mix;
    return hash ^ (hash >> 29);
}

// 1. The name table, checked and measured first, so that the names are read
// into one buffer of their exact size: at goes from its start to its end.
// With blocks, each block of names is noted there as it ends, and where the
// table ends after the last.
problem measurenames(FILE *archive, std::uint64_t archivesize, std::uint32_t count, std::uint64_t &at,
                     std::vector<megnameblock> *blocks)
{
    megnameblock block{at, 0, 0};
    std::vector<char> name(blocks ? 65535 : 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (archivesize - at < namelengthsize)
            return damagedarchive("the name table runs past the end of the file");
        unsigned length = readint(archive);
        at += namelengthsize;
        if (archivesize - at < length)
            return damagedarchive("name " + std::to_string(i) + " runs past the end of the file");
        if (blocks) {
            // A short read is told by the check of the stream after the records.
            std::size_t got = std::fread(name.data(), 1, length, archive);
            block.hash = hashname(block.hash, name.data(), got == length ? length : 0);
        } else {
            skip(archive, static_cast<std::int32_t>(length));
        }
        at += length;
        if (blocks && (i + 1 - block.first == blocknames || at - block.at >= blockbytes)) {
            blocks->push_back(block);
            block = megnameblock{at, i + 1, 0};
        }
    }
    if (blocks) {
        if (block.first < count)
            blocks->push_back(block);
        blocks->push_back(megnameblock{at, count, 0});
    }
    return problem();
}

// 2. The record table, which starts at at: every name index below count and
// the bodies inside the file. Fills in where the parts start and the bodies'
// sum, and whether every record's name index is its position.
problem checkrecords(FILE *archive, std::uint64_t archivesize, std::uint64_t at, std::uint32_t count,
                     megindex &index, bool &inorder)
{
    inorder = true;
    if ((archivesize - at) / recordsize < count)
        return damagedarchive("the record table runs past the end of the file");
    index.count = count;
    index.records = at;
    index.bodies = at + recordsize * count;
    std::uint64_t bodies = 0;
    std::vector<megrecord> window;
    for (std::uint32_t i = 0; i < count;) {
        readrecords(archive, window, std::min(count - i, recordwindow));
        for (const megrecord &record : window) {
            if (record.nameindex >= count)
                return damagedarchive("record " + std::to_string(i) + " selects name " +
                                      std::to_string(record.nameindex) + " of " + std::to_string(count));
            bodies += record.size;
            inorder = inorder && record.nameindex == i;
            ++i;
        }
    }
    if (bodies > archivesize - index.bodies)
        return damagedarchive("the bodies run past the end of the file");
    index.bodybytes = bodies;
    return streamdamage(archive, problemkind::damagedarchive);
}

// 3. The names, read again from the start of the name table into one buffer
// of the namebytes measured; the stream is left at the first body.
problem readnames(FILE *archive, std::uint64_t namebytes, megindex &index)
{
    index.names.reserve(namebytes);
    index.ends.reserve(index.count);
    if (!streamseek(archive, headersize))
        return unreadable(systemerror());
    for (std::uint32_t i = 0; i < index.count; ++i) {
        unsigned length = readint(archive);
        index.names += readstrname(archive, static_cast<std::int32_t>(length));
        index.ends.push_back(index.names.size());
    }
    // The names read the second time must be the ones checked the first; a
    // file changed since is none of the system's errors.
    if (std::ferror(archive))
        return unreadable(systemerror());
    if (index.names.size() != namebytes || std::feof(archive))
        return unreadable(0);
    if (!streamseek(archive, index.bodies))
        return unreadable(systemerror());
    return problem();
}

}  // namespace

std::string_view flatnameat(const megindex &index, std::uint32_t i)
{
    std::uint64_t begin = i == 0 ? 0 : index.ends[i - 1];
    return std::string_view(index.names).substr(begin, index.ends[i] - begin);
}

problem readmegheader(FILE *archive, std::uint64_t archivesize, std::uint32_t &count)
{
    if (archivesize < headersize)
        return shortheader();
    count = readlong(archive);
    skip(archive, 4);  // the second copy of the count, which nothing reads
    return streamdamage(archive, problemkind::damagedarchive);
}

namespace {

problem readtables(FILE *archive, std::uint64_t archivesize, std::uint32_t count, megindex &index, bool instep)
{
    // The sums below count on the header lying inside the file.
    if (archivesize < headersize)
        return shortheader();
    // Every entry needs at least a name length and a record; a count that
    // cannot fit is refused before anything is allocated for it.
    std::uint64_t at = headersize;
    if ((archivesize - at) / (namelengthsize + recordsize) < count)
        return damagedarchive(std::to_string(count) + " entries cannot fit in " + std::to_string(archivesize) +
                              " bytes");
    // Where the names end is held for every entry: a count the machine cannot
    // hold is told at once, before the tables are read through. Names read
    // in step are refused alike, so that no archive reads on one way only.
    std::uint64_t need = sizeof(std::uint64_t) * count;
    if (!fitsinmemory(need))
        return memoryneeded(need);

    if (problem found = measurenames(archive, archivesize, count, at, instep ? &index.blocks : nullptr))
        return found;
    std::uint64_t namebytes = at - headersize - namelengthsize * count;
    bool inorder = false;
    if (problem found = checkrecords(archive, archivesize, at, count, index, inorder))
        return found;
    need += namebytes;
    if (!fitsinmemory(need))
        return memoryneeded(need);
    if (instep && inorder) {
        // The stream is at the first body, right after the records.
        index.held = false;
        return problem();
    }
    index.blocks = std::vector<megnameblock>();
    return readnames(archive, namebytes, index);
}

// Reads the next block of names again, between the stream's reads of the
// bodies, and checks it is the block the first read saw. False when it is
// not, or a read or seek failed.
bool readnameblock(megrecords &records, const megindex &index)
{
    const megnameblock &block = index.blocks[records.block];
    const megnameblock &next = index.blocks[records.block + 1];
    std::size_t size = static_cast<std::size_t>(next.at - block.at);
    records.raw.resize(size);
    std::uint64_t here = 0;
    if (!streamtell(records.archive, here) || !streamseek(records.archive, block.at) ||
        std::fread(&records.raw[0], 1, size, records.archive) != size || !streamseek(records.archive, here))
        return false;
    const leadbytes *lead = ansileadbytes();
    const char *bytes = records.raw.data();
    std::string name;
    std::uint64_t hash = 0;
    std::size_t at = 0;
    records.names.clear();
    records.ends.clear();
    for (std::uint32_t i = block.first; i < next.first; ++i) {
        if (size - at < namelengthsize)
            return false;
        const unsigned char *field = reinterpret_cast<const unsigned char *>(bytes + at);
        std::size_t length = field[0] | static_cast<std::size_t>(field[1]) << 8;
        at += namelengthsize;
        if (size - at < length)
            return false;
        hash = hashname(hash, bytes + at, length);
        name.assign(bytes + at, length);
        replacechar(lead, name, storedseparator, flatseparator);
        records.names += name;
        records.ends.push_back(static_cast<std::uint32_t>(records.names.size()));
        at += length;
    }
    if (at != size || hash != block.hash)
        return false;
    records.first = block.first;
    records.end = next.first;
    ++records.block;
    return true;
}

}  // namespace

problem readmegtables(FILE *archive, std::uint64_t archivesize, std::uint32_t count, megindex &index)
{
    return readtables(archive, archivesize, count, index, false);
}

problem readmegtablesinstep(FILE *archive, std::uint64_t archivesize, std::uint32_t count, megindex &index)
{
    return readtables(archive, archivesize, count, index, true);
}

problem holdmegnames(FILE *archive, megindex &index)
{
    if (index.held)
        return problem();
    // The memory was asked for as the tables were read.
    std::uint64_t namebytes = index.blocks.back().at - headersize - namelengthsize * index.count;
    index.blocks = std::vector<megnameblock>();
    index.held = true;
    return readnames(archive, namebytes, index);
}

megrecords readmegrecords(FILE *archive, const megindex &index)
{
    megrecords records;
    records.archive = archive;
    records.next = index.records;
    records.left = index.count;
    return records;
}

bool nextmegrecord(megrecords &records, const megindex &index, megrecord &record)
{
    if (records.at == records.window.size()) {
        std::uint64_t here = 0;
        if (records.left == 0 || !streamtell(records.archive, here) || !streamseek(records.archive, records.next))
            return false;
        readrecords(records.archive, records.window, std::min(records.left, recordwindow));
        if (streamdamage(records.archive, problemkind::damagedarchive) || !streamseek(records.archive, here))
            return false;
        records.next += recordsize * records.window.size();
        records.left -= static_cast<std::uint32_t>(records.window.size());
        records.at = 0;
    }
    record = records.window[records.at++];
    // Checked once already; a record that changed since must not reach past the names.
    return record.nameindex < index.count;
}

bool nextmegentry(megrecords &records, const megindex &index, megrecord &record, std::string_view &flatname)
{
    if (!nextmegrecord(records, index, record))
        return false;
    if (index.held) {
        flatname = flatnameat(index, record.nameindex);
        return true;
    }
    // Each record's name was found at its own position; a record that says
    // otherwise now changed since.
    std::uint32_t i = records.position++;
    if (record.nameindex != i || (i == records.end && !readnameblock(records, index)))
        return false;
    std::uint32_t k = i - records.first;
    std::uint32_t begin = k == 0 ? 0 : records.ends[k - 1];
    flatname = std::string_view(records.names).substr(begin, records.ends[k] - begin);
    return true;
}
