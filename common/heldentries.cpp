#include "heldentries.h"

#include <cstring>

#include "platform.h"

namespace {

// Large enough that a table of short entries takes few blocks, small enough
// that the room left in the last one does not matter.
constexpr std::size_t blocksize = 1u << 20;

// A new block is begun when less than this is left in the last, so short
// entries never make a block grow. A longer one may: that copies one block.
constexpr std::size_t roomforanentry = 4096;

}  // namespace

std::string &addentry(heldentries &held, std::uint32_t tag)
{
    if (held.blocks.empty() || held.blocks.back().capacity() - held.blocks.back().size() < roomforanentry) {
        held.blocks.emplace_back();
        held.blocks.back().reserve(blocksize);
        held.bytes += held.blocks.back().capacity();
    }
    std::string &block = held.blocks.back();
    std::size_t before = block.capacity();
    char groups[5];
    std::size_t n = 0;
    for (; tag >= 0x80; tag >>= 7)
        groups[n++] = static_cast<char>(0x80 | (tag & 0x7F));
    groups[n++] = static_cast<char>(tag);
    block.append(groups, n);
    held.bytes += block.capacity() - before;
    ++held.count;
    return block;
}

void endfield(heldentries &held, std::string &block, std::size_t start)
{
    std::size_t before = block.capacity();
    if (const void *zero = std::memchr(block.data() + start, '\0', block.size() - start))
        block.resize(static_cast<std::size_t>(static_cast<const char *>(zero) - block.data()));
    block += '\0';
    held.bytes += block.capacity() - before;
}

bool heldfits(heldentries &held)
{
    if (held.bytes == held.checked)
        return true;
    held.checked = held.bytes;
    return fitsinmemory(held.bytes);
}

entryreader readentries(const heldentries &held)
{
    entryreader reader;
    reader.held = &held;
    return reader;
}

void nextentry(entryreader &reader, std::uint32_t &tag, std::string_view *fields, std::size_t fieldcount)
{
    const std::vector<std::string> &blocks = reader.held->blocks;
    if (reader.at == blocks[reader.block].size()) {
        ++reader.block;
        reader.at = 0;
    }
    const std::string &block = blocks[reader.block];
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(block.data());
    tag = 0;
    for (int shift = 0;; shift += 7) {
        unsigned char group = bytes[reader.at++];
        tag |= static_cast<std::uint32_t>(group & 0x7F) << shift;
        if (group < 0x80)
            break;
    }
    for (std::size_t i = 0; i < fieldcount; ++i) {
        const char *field = block.data() + reader.at;
        std::size_t length = std::strlen(field);
        fields[i] = std::string_view(field, length);
        reader.at += length + 1;
    }
}
