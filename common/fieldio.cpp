#include "fieldio.h"

#include <algorithm>

namespace {

// A failed getc gives EOF, which as a byte is 0xFF.
unsigned getbyte(FILE *stream) { return static_cast<unsigned>(std::getc(stream)) & 0xFFu; }

void putbyte(FILE *stream, unsigned value) { std::putc(static_cast<int>(value & 0xFFu), stream); }

std::size_t count(std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Reads n bytes in one call; bytes the stream cannot supply read as 0xFF.
std::string readraw(FILE *stream, std::size_t n)
{
    if (n == 0)
        return std::string();
    std::string bytes(n, '\xFF');
    std::size_t got = std::fread(&bytes[0], 1, bytes.size(), stream);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), '\xFF');
    return bytes;
}

}  // namespace

void writeint(FILE *stream, unsigned value)
{
    putbyte(stream, value);
    putbyte(stream, value >> 8);
}

void writelong(FILE *stream, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        putbyte(stream, value >> shift);
}

void writestr(FILE *stream, const char *bytes, std::int32_t n) { std::fwrite(bytes, 1, count(n), stream); }

void writename(FILE *stream, const char *flatname, std::int32_t n)
{
    std::string stored(flatname, count(n));
    std::replace(stored.begin(), stored.end(), flatseparator, storedseparator);
    writestr(stream, stored.data(), n);
}

void writeunistr(FILE *stream, const char *chars, std::int32_t n)
{
    std::string units(2 * count(n), '\0');
    for (std::size_t i = 0; i < count(n); ++i)
        units[2 * i] = chars[i];
    std::fwrite(units.data(), 1, units.size(), stream);
}

unsigned readint(FILE *stream)
{
    unsigned b0 = getbyte(stream);
    unsigned b1 = getbyte(stream);
    return b0 | b1 << 8;
}

std::uint32_t readlong(FILE *stream)
{
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
        value |= static_cast<std::uint32_t>(getbyte(stream)) << shift;
    return value;
}

std::string readbytes(FILE *stream, std::int32_t n) { return readraw(stream, count(n)); }

std::string readstrname(FILE *stream, std::int32_t n)
{
    std::string name = readraw(stream, count(n));
    std::replace(name.begin(), name.end(), storedseparator, flatseparator);
    return name;
}

std::string readunibytes(FILE *stream, std::int32_t n)
{
    // Narrowed in place: the low byte of unit i moves to position i.
    std::string chars = readraw(stream, 2 * count(n));
    for (std::size_t i = 0; i < chars.size() / 2; ++i)
        chars[i] = chars[2 * i];
    chars.resize(chars.size() / 2);
    return chars;
}

void skip(FILE *stream, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        std::getc(stream);
}
