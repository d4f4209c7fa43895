#include "heldentries.h"

#include <cstring>

#include "platform.h"

namespace {

// Large enough that a table of short entries takes few blocks, small enough
// that the room left in the last one does not matter.
constexpr std::size_t blocksize = 1u << 20;

// A new block is begun when less than this is left in the last, so short
// entries never make a block grow.
constexpr std::size_t roomforanentry = 4096;

}  // namespace

std::string &lastblock(heldblocks &held)
{
    if (held.blocks.empty() || held.blocks.back().capacity() - held.blocks.back().size() < roomforanentry) {
        if (!held.blocks.empty())
            held.sealed += held.blocks.back().capacity();
        held.blocks.emplace_back();
        held.blocks.back().reserve(blocksize);
    }
    return held.blocks.back();
}

std::uint64_t heldbytes(const heldblocks &held)
{
    return held.blocks.empty() ? 0 : held.sealed + held.blocks.back().capacity();
}

bool heldfits(std::uint64_t bytes, std::uint64_t &checked)
{
    if (bytes == checked)
        return true;
    checked = bytes;
    return fitsinmemory(bytes);
}

void appendgroups(std::string &block, std::uint32_t value)
{
    char groups[5];
    std::size_t n = 0;
    for (; value >= 0x80; value >>= 7)
        groups[n++] = static_cast<char>(0x80 | (value & 0x7F));
    groups[n++] = static_cast<char>(value);
    block.append(groups, n);
}

std::uint32_t takegroups(const std::string &block, std::size_t &at)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(block.data());
    std::uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
        unsigned char group = bytes[at++];
        value |= static_cast<std::uint32_t>(group & 0x7F) << shift;
        if (group < 0x80)
            return value;
    }
}

void cutfield(std::string &block, std::size_t start)
{
    if (const void *zero = std::memchr(block.data() + start, '\0', block.size() - start))
        block.resize(static_cast<std::size_t>(static_cast<const char *>(zero) - block.data()));
}

bool heldfits(heldentries &entries) { return heldfits(heldbytes(entries.held), entries.checked); }

std::string &addentry(heldentries &entries, std::uint32_t tag)
{
    std::string &block = lastblock(entries.held);
    appendgroups(block, tag);
    ++entries.count;
    return block;
}

void endfield(std::string &block, std::size_t start)
{
    cutfield(block, start);
    block += '\0';
}

entryreader readentries(const heldentries &entries)
{
    entryreader reader;
    reader.entries = &entries;
    return reader;
}

void nextentry(entryreader &reader, std::uint32_t &tag, std::string_view *fields, std::size_t fieldcount)
{
    const std::vector<std::string> &blocks = reader.entries->held.blocks;
    if (reader.at == blocks[reader.block].size()) {
        ++reader.block;
        reader.at = 0;
    }
    const std::string &block = blocks[reader.block];
    tag = takegroups(block, reader.at);
    for (std::size_t i = 0; i < fieldcount; ++i) {
        const char *field = block.data() + reader.at;
        std::size_t length = std::strlen(field);
        fields[i] = std::string_view(field, length);
        reader.at += length + 1;
    }
}
