// The entries of a list file, held as compactly as the file itself holds
// them, so that reading a file never costs more memory than the file's own
// size and a few blocks. The builder holds a text form's table in blocks of
// the same kind (heldtable.h).
//
// Entries lie one after another, each as its tag in 7-bit groups and then
// its one field, followed by a zero byte (a field never holds one: the
// readers cut it at its first). The bytes go into blocks that are never
// moved, so growing costs no copy and never two buffers at once; an entry
// lies whole in one block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Blocks of bytes that are appended to and never moved.
struct heldblocks {
    std::vector<std::string> blocks;
    std::uint64_t sealed = 0;  // the room of every block but the last, the only one still growing
};

// The block to append the next entry to: the last one, or a new one when the
// last has too little room left for a short entry. A longer entry may make a
// block grow, which copies that one block.
std::string &newblock(heldblocks &held);
inline std::string &lastblock(heldblocks &held)
{
    // Large enough for a short entry: a new block is begun when less than
    // this is left in the last, so short entries never make a block grow.
    constexpr std::size_t roomforanentry = 4096;
    if (held.blocks.empty() || held.blocks.back().capacity() - held.blocks.back().size() < roomforanentry)
        return newblock(held);
    return held.blocks.back();
}

// What the blocks hold, the last one's spare room included.
inline std::uint64_t heldbytes(const heldblocks &held)
{
    return held.blocks.empty() ? 0 : held.sealed + held.blocks.back().capacity();
}

// False once bytes is more memory than the machine has, so that a reader
// stops with a line before the system stops the program. It asks the system
// only when bytes has grown since checked, the bytes it last asked for.
bool heldfits(std::uint64_t bytes, std::uint64_t &checked);

// A 32-bit number in 7-bit groups, low group first, the high bit set on all
// but the last group: never more bytes than the number has decimal digits.
// Inline: a record is three of them, mostly of one group each.
inline void appendgroups(std::string &block, std::uint32_t value)
{
    for (; value >= 0x80; value >>= 7)
        block.push_back(static_cast<char>(0x80 | (value & 0x7F)));
    block.push_back(static_cast<char>(value));
}

inline std::uint32_t takegroups(const std::string &block, std::size_t &at)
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

// Cuts the field that starts at block[start] at its first zero byte, as
// every reader of the tools takes a key, a value or a name (start 0: a whole
// string).
void cutfield(std::string &block, std::size_t start);

struct heldentries {
    heldblocks held;
    std::uint32_t count = 0;
    std::uint64_t checked = 0;  // for heldfits()
};

bool heldfits(heldentries &entries);

// Empties entries for reuse as a window of a longer list: its first block
// stays, with its room.
void clearentries(heldentries &entries);

// Starts the next entry with its tag and gives the block that its fields
// are appended to.
std::string &addentry(heldentries &entries, std::uint32_t tag);

// Ends the field that starts at block[start]: cut at its first zero byte,
// then a zero byte after it.
void endfield(std::string &block, std::size_t start);

// Reads the entries back in order.
struct entryreader {
    const heldentries *entries = nullptr;
    std::size_t block = 0;
    std::size_t at = 0;
};

entryreader readentries(const heldentries &entries);

// The next entry's tag and its one field. Only for the held count of
// entries.
void nextentry(entryreader &reader, std::uint32_t &tag, std::string_view &field);
