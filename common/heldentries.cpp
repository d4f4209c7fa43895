/*
 * Packs tagged fields into large string blocks and reads them back in the order they were added. A
 * writer calls addentry, appends the field's bytes to the block it returns, and then calls
 * endfield with the size the block had before those bytes. The zero byte written there is what
 * nextentry stops at, so an entry left unended would run into the next one's tag.
 */
#include "common/heldentries.h"

#include <cstring>

#include "common/files.h"

namespace {

// Large enough that a table of short entries takes few blocks, small enough
// that the room left in the last one does not matter.
constexpr std::size_t blocksize = 1u << 20;

}  // namespace

std::string &newblock(heldblocks &held)
{
    // The old last block's capacity joins sealed before a new block takes its place, because
    // heldbytes adds only the last block's capacity to sealed.
    if (!held.blocks.empty())
        held.sealed += held.blocks.back().capacity();
    held.blocks.emplace_back();
    held.blocks.back().reserve(blocksize);
    return held.blocks.back();
}

bool heldfits(std::uint64_t bytes, std::uint64_t &checked)
{
    if (bytes == checked)
        return true;
    checked = bytes;
    return fitsinmemory(bytes);
}

void cutfield(std::string &block, std::size_t start)
{
    if (const void *zero = std::memchr(block.data() + start, '\0', block.size() - start))
        block.resize(static_cast<std::size_t>(static_cast<const char *>(zero) - block.data()));
}

bool heldfits(heldentries &entries) { return heldfits(heldbytes(entries.held), entries.checked); }

void clearentries(heldentries &entries)
{
    std::vector<std::string> &blocks = entries.held.blocks;
    if (blocks.size() > 1)
        blocks.resize(1);
    if (!blocks.empty())
        blocks.front().clear();
    entries.held.sealed = 0;
    entries.count = 0;
}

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

void nextentry(entryreader &reader, std::uint32_t &tag, std::string_view &field)
{
    const std::vector<std::string> &blocks = reader.entries->held.blocks;
    // Moving on waits until another entry is asked for, so reading the final entry never indexes
    // past the last block.
    if (reader.at == blocks[reader.block].size()) {
        ++reader.block;
        reader.at = 0;
    }
    const std::string &block = blocks[reader.block];
    tag = takegroups(block, reader.at);
    field = std::string_view(block.data() + reader.at);
    reader.at += field.size() + 1;
}
