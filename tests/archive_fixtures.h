// Archives built by hand, independent of the packer under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures.h"

// A body of size bytes that differs from its neighbours' at every offset.
inline std::string distinctbody(std::size_t index, std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 131 + index * 7) & 0xFF);
    return body;
}

struct megentry {
    std::uint32_t tag;
    std::string storedname;
    std::string body;
};

// An archive laid out as the packer lays it out: names and records in entry
// order, index and name index equal to the position, bodies back to back.
inline std::string megbytes(const std::vector<megentry> &entries)
{
    std::uint32_t count = static_cast<std::uint32_t>(entries.size());
    std::string names, records, bodies;
    for (const auto &e : entries)
        names += le16(static_cast<unsigned>(e.storedname.size())) + e.storedname;
    std::uint32_t start = static_cast<std::uint32_t>(8 + names.size() + 20 * entries.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto &e = entries[i];
        records += le32(e.tag) + le32(i) + le32(static_cast<std::uint32_t>(e.body.size())) + le32(start) + le32(i);
        start += static_cast<std::uint32_t>(e.body.size());
        bodies += e.body;
    }
    return le32(count) + le32(count) + names + records + bodies;
}
