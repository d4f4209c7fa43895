#include "archive/megread.h"

#include <algorithm>

#include "common/fieldio.h"
#include "archive/megformat.h"
#include "common/messages.h"
#include "common/files.h"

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

// 1. The name table, checked and measured first, so that the names are read
// into one buffer of their exact size: at goes from its start to its end.
problem measurenames(FILE *archive, std::uint64_t archivesize, std::uint32_t count, std::uint64_t &at)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        if (archivesize - at < namelengthsize)
            return damagedarchive("the name table runs past the end of the file");
        unsigned length = readint(archive);
        at += namelengthsize;
        if (archivesize - at < length)
            return damagedarchive("name " + std::to_string(i) + " runs past the end of the file");
        skip(archive, static_cast<std::int32_t>(length));
        at += length;
    }
    return problem();
}

// 2. The record table, which starts at at: every name index below count and
// the bodies inside the file. Fills in where the parts start and the bodies'
// sum.
problem checkrecords(FILE *archive, std::uint64_t archivesize, std::uint64_t at, std::uint32_t count,
                     megindex &index)
{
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

problem readmegtables(FILE *archive, std::uint64_t archivesize, std::uint32_t count, megindex &index)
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
    // hold is told at once, before the tables are read through.
    std::uint64_t need = sizeof(std::uint64_t) * count;
    if (!fitsinmemory(need))
        return memoryneeded(need);

    if (problem found = measurenames(archive, archivesize, count, at))
        return found;
    std::uint64_t namebytes = at - headersize - namelengthsize * count;
    if (problem found = checkrecords(archive, archivesize, at, count, index))
        return found;
    need += namebytes;
    if (!fitsinmemory(need))
        return memoryneeded(need);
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
