#include "fieldio.h"

#include <algorithm>
#include <vector>

namespace {

std::size_t count(std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Fills bytes from the stream in one call; bytes the stream cannot supply
// read as 0xFF, the end-of-file marker cut to a byte.
void readfill(FILE *stream, char *bytes, std::size_t n)
{
    std::size_t got = std::fread(bytes, 1, n, stream);
    std::fill(bytes + got, bytes + n, '\xFF');
}

std::string readraw(FILE *stream, std::size_t n)
{
    std::string bytes(n, '\0');
    if (n > 0)
        readfill(stream, &bytes[0], n);
    return bytes;
}

// A scratch buffer for the units of one value, kept between calls so that a
// table of many values costs one allocation per value, not two.
std::vector<char> &unitbuffer(std::size_t n)
{
    static std::vector<char> units;
    if (units.size() < n)
        units.resize(n);
    return units;
}

std::uint32_t byteat(const unsigned char *bytes, int i) { return static_cast<std::uint32_t>(bytes[i]) << (8 * i); }

}  // namespace

void writeint(FILE *stream, unsigned value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    std::fwrite(bytes, 1, sizeof bytes, stream);
}

void writelong(FILE *stream, std::uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::fwrite(bytes, 1, sizeof bytes, stream);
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
    // Plain pointers and a local count let the compiler turn the loop into
    // vector code: a store through a char may otherwise change anything.
    std::size_t length = count(n);
    char *units = unitbuffer(2 * length).data();
    for (std::size_t i = 0; i < length; ++i) {
        units[2 * i] = chars[i];
        units[2 * i + 1] = '\0';
    }
    std::fwrite(units, 1, 2 * length, stream);
}

unsigned readint(FILE *stream)
{
    unsigned char bytes[2];
    readfill(stream, reinterpret_cast<char *>(bytes), sizeof bytes);
    return byteat(bytes, 0) | byteat(bytes, 1);
}

std::uint32_t readlong(FILE *stream)
{
    unsigned char bytes[4];
    readfill(stream, reinterpret_cast<char *>(bytes), sizeof bytes);
    return byteat(bytes, 0) | byteat(bytes, 1) | byteat(bytes, 2) | byteat(bytes, 3);
}

void readlongs(FILE *stream, std::uint32_t *values, std::size_t n)
{
    unsigned char bytes[4096];
    while (n > 0) {
        std::size_t piece = std::min(n, sizeof bytes / 4);
        readfill(stream, reinterpret_cast<char *>(bytes), 4 * piece);
        for (std::size_t i = 0; i < piece; ++i) {
            const unsigned char *field = bytes + 4 * i;
            values[i] = byteat(field, 0) | byteat(field, 1) | byteat(field, 2) | byteat(field, 3);
        }
        values += piece;
        n -= piece;
    }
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
    std::size_t length = count(n);
    char *units = unitbuffer(2 * length).data();
    readfill(stream, units, 2 * length);
    std::string chars(length, '\0');
    char *out = &chars[0];
    for (std::size_t i = 0; i < length; ++i)
        out[i] = units[2 * i];
    return chars;
}

void skip(FILE *stream, std::int32_t n)
{
    char scratch[4096];
    for (std::size_t left = count(n); left > 0;) {
        std::size_t piece = std::min(left, sizeof scratch);
        if (std::fread(scratch, 1, piece, stream) != piece)
            return;  // the end: what is left reads as 0xFF and is dropped anyway
        left -= piece;
    }
}
