// The entries of a list file or a text form, held as compactly as the file
// itself holds them, so that reading a file never costs more memory than the
// file's own size and a few blocks.
//
// Entries lie one after another, each as its tag in 7-bit groups (low group
// first, the high bit set on all but the last group: never more bytes than
// the tag has digits) and then its fields, each followed by a zero byte (a
// field never holds one: the readers cut it at its first). The bytes go into
// blocks that are never moved, so growing costs no copy and never two
// buffers at once; an entry lies whole in one block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct heldentries {
    std::vector<std::string> blocks;
    std::uint32_t count = 0;
    std::uint64_t bytes = 0;    // held in all blocks, the last one's spare room included
    std::uint64_t checked = 0;  // bytes when heldfits() last asked the system
};

// False once the blocks need more memory than the machine has, so that a
// reader stops with a line before the system stops the program. It asks
// the system only when the blocks have grown since it last did.
bool heldfits(heldentries &held);

// Starts the next entry with its tag and gives the block that its fields
// are appended to.
std::string &addentry(heldentries &held, std::uint32_t tag);

// Ends the field that starts at block[start]: cut at its first zero byte,
// then a zero byte after it.
void endfield(heldentries &held, std::string &block, std::size_t start);

// Reads the entries back in order.
struct entryreader {
    const heldentries *held = nullptr;
    std::size_t block = 0;
    std::size_t at = 0;
};

entryreader readentries(const heldentries &held);

// The next entry's tag and its first fieldcount fields; every entry must
// have been given that many. Only for the held count of entries.
void nextentry(entryreader &reader, std::uint32_t &tag, std::string_view *fields, std::size_t fieldcount);
