/*
 * Lays an archive down front to back, then goes back to fill in the record table. The header,
 * names and zeroed record room go out in that order, since each writes at the stream's current
 * position. Records follow through placerecord(), which gathers them and passes full windows to
 * placemegrecords().
 */
#include "archive/megwrite.h"

#include <algorithm>

#include "common/fieldio.h"
#include "archive/megformat.h"
#include "common/files.h"

std::uint64_t recordtableoffset(const heldentries &entries)
{
    std::uint64_t offset = headersize;
    entryreader reader = readentries(entries);
    for (std::uint32_t i = 0; i < entries.count; ++i) {
        std::uint32_t tag;
        std::string_view flatname;
        nextentry(reader, tag, flatname);
        // Must count what writemegnames() writes for the same entry, or records would land off
        // their table.
        offset += namelengthsize + flatname.size();
    }
    return offset;
}

void writemegheader(FILE *archive, std::uint32_t count)
{
    writelong(archive, count);
    writelong(archive, count);
}

void writemegnames(FILE *archive, const heldentries &entries)
{
    entryreader reader = readentries(entries);
    for (std::uint32_t i = 0; i < entries.count; ++i) {
        std::uint32_t tag;
        std::string_view flatname;
        nextentry(reader, tag, flatname);
        writeint(archive, static_cast<unsigned>(flatname.size()));
        writename(archive, flatname.data(), static_cast<std::int32_t>(flatname.size()));
    }
}

void writemegrecordroom(FILE *archive, std::uint32_t count)
{
    static const char zeros[4096] = {};
    // A table of 10000 bytes goes out as 4096, 4096 and 1808; a count of zero writes nothing.
    for (std::uint64_t left = recordsize * count; left > 0;) {
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof zeros));
        std::fwrite(zeros, 1, piece, archive);
        left -= piece;
    }
}

bool placemegrecords(FILE *archive, std::uint64_t recordtable, std::uint32_t first,
                     const std::vector<megplaced> &records)
{
    std::uint64_t here = 0;
    // The position is taken before the seek loses it; after a false return the stream may be
    // anywhere.
    if (!streamtell(archive, here) || !streamseek(archive, recordtable + recordsize * first))
        return false;
    std::uint32_t i = first;
    for (const megplaced &record : records) {
        writelong(archive, record.tag);
        writelong(archive, i);
        writelong(archive, record.size);
        writelong(archive, record.start);
        writelong(archive, i);
        ++i;
    }
    return streamseek(archive, here);
}

bool placerecord(recordplacer &placer, std::uint32_t tag, std::uint64_t size, bool last)
{
    // The casts drop high bits silently, so the caller checks the range first. With start 1000 and
    // size 50, this record gets 1000 and the next 1050.
    placer.window.push_back({tag, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(placer.start)});
    placer.start += size;
    // Without last, a final short window would never go out and its records would stay zero.
    if (placer.window.size() < recordwindow && !last)
        return true;
    bool placed = placemegrecords(placer.archive, placer.table, placer.first, placer.window);
    // The window is passed over even when placing failed, so a second call does not retry it.
    placer.first += static_cast<std::uint32_t>(placer.window.size());
    placer.window.clear();
    return placed;
}
