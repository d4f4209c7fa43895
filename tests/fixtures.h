// Little-endian fields and byte strings for building fixtures by hand. Plain
// functions with no test framework, so the fuzz targets build with them too.
#pragma once

#include <cstdint>
#include <string>

inline std::string le16(unsigned value)
{
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

inline std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

// Every byte value, 0x00 to 0xFF, once.
inline std::string everybyte()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}
