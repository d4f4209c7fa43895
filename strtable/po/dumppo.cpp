#include <cstring>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "strtable/po/po.h"
#include "strtable/po/pofile.h"
#include "common/stagedfile.h"
#include "strtable/strinspect.h"
#include "strtable/textform.h"

namespace {

// A part of the table, read a block at a time at any position: the entries'
// records, values and keys in order, and those of an earlier entry again.
// The parts share one stream, so each block's read seeks first.
struct tablepart {
    FILE *stream = nullptr;
    std::vector<char> block;
    std::uint64_t blockat = 0;  // where block[0] lies in the file
    std::size_t filled = 0;
};

tablepart openpart(FILE *stream, std::size_t blockbytes)
{
    tablepart part;
    part.stream = stream;
    part.block.resize(blockbytes);
    return part;
}

// The n bytes at position into bytes; false when the file ends before them
// or a read fails.
bool readpart(tablepart &part, std::uint64_t position, std::uint64_t n, std::string &bytes)
{
    bytes.resize(static_cast<std::size_t>(n));
    if (n == 0)
        return true;
    if (position < part.blockat || position + n > part.blockat + part.filled) {
        if (!streamseek(part.stream, position))
            return false;
        // A long field goes straight into bytes, past the block.
        if (n >= part.block.size()) {
            if (std::fread(&bytes[0], 1, bytes.size(), part.stream) == bytes.size())
                return true;
            if (!std::ferror(part.stream))
                setsystemerror(0);
            return false;
        }
        part.blockat = position;
        part.filled = std::fread(part.block.data(), 1, part.block.size(), part.stream);
        if (part.filled < n) {
            // A file that ended before its check said is none of the system's errors.
            if (!std::ferror(part.stream))
                setsystemerror(0);
            return false;
        }
    }
    std::memcpy(&bytes[0], part.block.data() + (position - part.blockat), bytes.size());
    return true;
}

// The 32-bit field at at, least significant byte first.
std::uint32_t fieldat(const std::string &bytes, std::size_t at)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
    return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<std::uint32_t>(b[3]) << 24;
}

// One entry's bytes as the table holds them, through the parts of one
// reader: records (one or more, the entry's last), its value's units and
// its key.
struct tablereader {
    tablepart records, values, keys;
    std::string fields, value, key;
};

tablereader openreader(FILE *stream, std::size_t blockbytes)
{
    return {openpart(stream, blockbytes), openpart(stream, blockbytes), openpart(stream, blockbytes), {}, {}, {}};
}

// Where one entry in checkpointevery has its value and key, within their
// sections: an earlier entry is found from the one at or before it, with no
// more than that many records read.
constexpr std::uint32_t checkpointevery = 64;
struct checkpoint {
    std::uint64_t valueat, keyat;
};

// The table read entry by entry, and any earlier entry again.
struct tablewalk {
    fileptr stream;  // unbuffered: the parts' blocks are the only copies
    std::uint64_t valuesat = 0, keysat = 0;
    tablereader inorder, again;
    std::vector<checkpoint> checkpoints;
    std::uint64_t valueat = 0, keyat = 0;  // the next entry's, within their sections
    bool readfailed = false;
};

// The records of the entries from first to entry, then entry's value and
// key, whose places in their sections are valueat and keyat once the
// records before it are added.
bool readentry(const tablewalk &t, tablereader &reader, std::uint32_t first, std::uint32_t entry,
               std::uint64_t &valueat, std::uint64_t &keyat)
{
    std::string &fields = reader.fields;
    if (!readpart(reader.records, countsize + tablerecordsize * first, tablerecordsize * (entry - first + 1), fields))
        return false;
    std::size_t last = fields.size() - tablerecordsize;
    for (std::size_t record = 0; record < last; record += tablerecordsize) {
        valueat += unitsize * fieldat(fields, record + 4);
        keyat += fieldat(fields, record + 8);
    }
    return readpart(reader.values, t.valuesat + valueat, unitsize * fieldat(fields, last + 4), reader.value) &&
           readpart(reader.keys, t.keysat + keyat, fieldat(fields, last + 8), reader.key);
}

// The texts an earlier entry was written with.
void earliertexts(tablewalk &t, std::uint32_t entry, std::string &key, std::string &value)
{
    const checkpoint &from = t.checkpoints[entry / checkpointevery];
    std::uint64_t valueat = from.valueat, keyat = from.keyat;
    if (!readentry(t, t.again, entry - entry % checkpointevery, entry, valueat, keyat)) {
        // The dump fails, so what is compared no longer matters.
        t.readfailed = true;
        key.clear();
        value.clear();
        return;
    }
    pokeytext(t.again.key.data(), t.again.key.size(), key);
    povaluetext(t.again.value.data(), t.again.value.size() / unitsize, value);
}

// An entry's tag and texts, as the PO file carries them.
struct entrytexts {
    std::uint32_t tag = 0;
    std::string key, value;
};

// Entry i, the next one, into texts; what PO cannot carry is reported. False
// when it could not be read.
bool readnext(tablewalk &t, std::uint32_t i, entrytexts &texts, const std::string &popath, report &out)
{
    if (i % checkpointevery == 0)
        t.checkpoints.push_back({t.valueat, t.keyat});
    tablereader &reader = t.inorder;
    if (!readentry(t, reader, i, i, t.valueat, t.keyat)) {
        t.readfailed = true;
        return false;
    }
    t.valueat += reader.value.size();
    t.keyat += reader.key.size();
    texts.tag = fieldat(reader.fields, 0);
    const char *keyproblem = pokeytext(reader.key.data(), reader.key.size(), texts.key);
    const char *valueproblem = povaluetext(reader.value.data(), reader.value.size() / unitsize, texts.value);
    if (const char *problem = keyproblem ? keyproblem : valueproblem)
        refused(out, problemline(uncarried(i, reader.key, problem), popath));
    return true;
}

}  // namespace

outcome dumppo(const std::string &tablepath, const std::string &popath, report &out)
{
    // 1. The table checked before the PO file is begun (every value and key
    // inside the file), and what finding twins takes against the machine's
    // memory: the table itself is read one entry at a time.
    tablewalk t;
    std::uint32_t count = 0;
    {
        strreader reader;
        if (!opentablefile(tablepath, reader, out))
            return out.result;
        count = reader.count;
        t.valuesat = countsize + tablerecordsize * count;
        // openstrtable leaves the keys' stream, unbuffered, at the first key.
        if (!streamtell(reader.keys.stream.get(), t.keysat)) {
            failed(out, cannotread(tablepath));
            return out.result;
        }
        t.stream = std::move(reader.keys.stream);
    }
    constexpr std::size_t inorderblock = 256 * 1024, againblock = 16 * 1024;
    std::uint64_t need = powriterbytes(count) + sizeof(checkpoint) * (count / checkpointevery + 1) +
                         3 * (inorderblock + againblock);
    if (!fitsinmemory(need)) {
        failed(out, needsmemory(tablepath, need, physicalmemory()));
        return out.result;
    }
    t.inorder = openreader(t.stream.get(), inorderblock);
    t.again = openreader(t.stream.get(), againblock);
    t.checkpoints.reserve(count / checkpointevery + 1);

    // 2. The header, then one entry per table entry, into a temporary file
    // beside the PO file.
    stagedfile staged;
    if (!beginstaged(staged, popath, out))
        return out.result;
    powriter po;
    openpowriter(po, staged.stream.get(), count);
    writepoheader(po, tablepath.substr(tablepath.find_last_of("/\\") + 1));
    // Each entry is read one ahead of the one written, so that the search
    // for its twins finds its memory brought in. The entry written last is
    // the earlier one most often asked for, in a run of twins. Three
    // entries' texts in turn, none copied: the one read, the one written,
    // and the one written before it.
    entrytexts texts[3];
    std::uint32_t written = 0;
    auto earlier = [&](std::uint32_t entry, std::string &key, std::string &value) {
        if (entry + 1 == written) {
            key = texts[entry % 3].key;
            value = texts[entry % 3].value;
        } else {
            earliertexts(t, entry, key, value);
        }
    };
    for (std::uint32_t i = 0; i <= count && !t.readfailed; ++i) {
        if (i < count) {
            if (!readnext(t, i, texts[i % 3], popath, out))
                break;
            prefetchpoentry(po, texts[i % 3].key, texts[i % 3].value);
        }
        if (i > 0) {
            const entrytexts &current = texts[(i - 1) % 3];
            writepoentry(po, current.tag, current.key, current.value, earlier);
            written = i;
            workdone(out.meter, i, count, t.valueat + t.keyat, 0);
        }
    }

    // 3. Only a whole PO file replaces the old one.
    if (t.readfailed || std::ferror(t.stream.get()))
        failed(out, cannotread(tablepath));
    else if (!commitstaged(staged))
        failed(out, cannotwrite(popath));
    return out.result;
}
