// String tables built by hand, independent of the tools under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures.h"

struct strentry {
    std::uint32_t tag;
    std::string key;
    std::u16string value;  // 16-bit units
};

// Count, records, values and keys, laid out as the builder lays them out.
inline std::string tablebytes(const std::vector<strentry> &entries)
{
    std::string records, values, keys;
    for (const auto &e : entries) {
        records += le32(e.tag) + le32(static_cast<std::uint32_t>(e.value.size())) +
                   le32(static_cast<std::uint32_t>(e.key.size()));
        for (char16_t unit : e.value)
            values += le16(unit);
        keys += e.key;
    }
    return le32(static_cast<std::uint32_t>(entries.size())) + records + values + keys;
}

// Each byte of text as a unit with a zero high byte.
inline std::u16string widen(const std::string &text)
{
    std::u16string units;
    for (char c : text)
        units += static_cast<char16_t>(static_cast<unsigned char>(c));
    return units;
}
