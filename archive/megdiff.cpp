#include "archive/megdiff.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/meginspect.h"
#include "common/messages.h"
#include "common/pairing.h"
#include "common/files.h"

namespace {

// One archive as the comparison holds it: the extractor's flat names, and
// each record's name index, tag, size and where its body starts, 20 bytes a
// record.
struct heldarchive {
    std::string path;
    fileptr stream;
    megindex index;
    std::vector<std::uint32_t> names, tags, sizes;
    std::vector<std::uint64_t> bodies;

    std::string_view name(std::uint32_t i) const { return flatnameat(index, names[i]); }
};

bool holdarchive(heldarchive &archive, report &out)
{
    archive.stream = openarchive(archive.path, false, archive.index, out);
    if (!archive.stream)
        return false;
    std::uint32_t count = archive.index.count;
    std::uint64_t need = std::uint64_t{20} * count;
    if (!fitsinmemory(need)) {
        failed(out, needsmemory(archive.path, need, physicalmemory()));
        return false;
    }
    archive.names.reserve(count);
    archive.tags.reserve(count);
    archive.sizes.reserve(count);
    archive.bodies.reserve(count);
    megrecords records = readmegrecords(archive.stream.get(), archive.index);
    megrecord record;
    std::uint64_t at = archive.index.bodies;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!nextrecord(records, archive.index, record, archive.path, out))
            return false;
        archive.names.push_back(record.nameindex);
        archive.tags.push_back(record.tag);
        archive.sizes.push_back(record.size);
        archive.bodies.push_back(at);
        at += record.size;
    }
    return true;
}

// One archive's bytes a block at a time, read where the comparison asks for
// them: bodies in the same order in both files are read straight on.
struct blockreader {
    FILE *stream = nullptr;
    std::vector<char> block;
    std::uint64_t blockat = 0;  // where in the file the block's bytes begin
    std::size_t filled = 0;
    std::uint64_t streamat = UINT64_MAX;  // where the stream is, once known
};

constexpr std::size_t compareblock = 1 << 20;
// The least read at a time, so that small bodies one after another cost one
// read for many.
constexpr std::size_t leastread = 64 * 1024;

// The bytes from at on that the block holds, at most want of them, read
// first where it does not hold them; 0 when the file could not be read there.
std::size_t bytesat(blockreader &reader, std::uint64_t at, std::uint64_t want, const char *&bytes)
{
    if (at < reader.blockat || at >= reader.blockat + reader.filled) {
        std::size_t piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(reader.block.size(), std::max<std::uint64_t>(want, leastread)));
        if (at != reader.streamat && !streamseek(reader.stream, at))
            return 0;
        reader.filled = std::fread(reader.block.data(), 1, piece, reader.stream);
        reader.blockat = at;
        reader.streamat = at + reader.filled;
        if (reader.filled == 0)
            return 0;
    }
    bytes = reader.block.data() + (at - reader.blockat);
    return static_cast<std::size_t>(std::min<std::uint64_t>(want, reader.blockat + reader.filled - at));
}

// Whether size bytes at a in one file and at b in the other are the same;
// false when either could not be read, with the failure said.
bool samebytes(blockreader &first, std::uint64_t a, const std::string &firstpath, blockreader &second,
               std::uint64_t b, const std::string &secondpath, std::uint64_t size, bool &same, report &out)
{
    same = true;
    while (size > 0 && same) {
        const char *x = nullptr, *y = nullptr;
        std::size_t got = bytesat(first, a, size, x);
        // Short of an error of the system's, a file ended before its check said.
        if (got == 0) {
            failed(out, cannotread(firstpath, std::ferror(first.stream) ? lasterror : 0));
            return false;
        }
        std::size_t other = bytesat(second, b, got, y);
        if (other == 0) {
            failed(out, cannotread(secondpath, std::ferror(second.stream) ? lasterror : 0));
            return false;
        }
        same = std::memcmp(x, y, other) == 0;
        a += other;
        b += other;
        size -= other;
    }
    return true;
}

outcome diff(const std::string &first, const std::string &second,
             const std::function<void(const std::string &)> *line, report &out)
{
    heldarchive a, b;
    a.path = first;
    b.path = second;
    if (!holdarchive(a, out) || !holdarchive(b, out))
        return out.result;
    pairing pairs = pairbyname(
        a.index.count, [&](std::uint32_t i) { return a.name(i); }, b.index.count,
        [&](std::uint32_t j) { return b.name(j); });
    blockreader ra{a.stream.get(), std::vector<char>(compareblock)};
    blockreader rb{b.stream.get(), std::vector<char>(compareblock)};
    comparison files;
    files.name = [&](int side, std::uint32_t i) { return (side == 0 ? a : b).name(i); };
    files.tag = [&](int side, std::uint32_t i) { return (side == 0 ? a : b).tags[i]; };
    files.samebody = [&](std::uint32_t i, std::uint32_t j, bool &same) {
        if (a.sizes[i] != b.sizes[j]) {
            same = false;
            return true;
        }
        return samebytes(ra, a.bodies[i], a.path, rb, b.bodies[j], b.path, a.sizes[i], same, out);
    };
    compared result = comparepaired(pairs, b.index.count, files, line);
    if (result == compared::different && out.result == outcome::done)
        out.result = outcome::partial;
    return out.result;
}

}  // namespace

outcome diffarchives(const std::string &first, const std::string &second,
                     const std::function<void(const std::string &)> *line, report &out)
{
    return diff(first, second, line, out);
}
