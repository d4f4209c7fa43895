#include "common/fieldio.h"
#include "common/names.h"

#include <algorithm>
#include <cstring>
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

// Large enough that a call through the stream is rare, small enough to stay
// in the cache.
constexpr std::size_t blockbytes = roommax;

std::uint32_t byteat(const unsigned char *bytes, int i) { return static_cast<std::uint32_t>(bytes[i]) << (8 * i); }

// A 32-bit field's bytes, least significant first.
void longbytes(char bytes[4], std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

// Plain pointers and a local count let the compiler turn these loops into
// vector code: a store through a char may otherwise change anything.
void widenchars(char *units, const char *chars, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        units[2 * i] = chars[i];
        units[2 * i + 1] = '\0';
    }
}

void narrowunits(char *chars, const char *units, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        chars[i] = units[2 * i];
}

void writeint(FILE *stream, unsigned value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    std::fwrite(bytes, 1, sizeof bytes, stream);
}

void writelong(FILE *stream, std::uint32_t value)
{
    char bytes[4];
    longbytes(bytes, value);
    std::fwrite(bytes, 1, sizeof bytes, stream);
}

void writestr(FILE *stream, const char *bytes, std::int32_t n) { std::fwrite(bytes, 1, count(n), stream); }

void writename(FILE *stream, const char *flatname, std::int32_t n)
{
    std::string stored(flatname, count(n));
    replacechar(ansileadbytes(), stored, flatseparator, storedseparator);
    writestr(stream, stored.data(), n);
}

void writeunistr(FILE *stream, const char *chars, std::int32_t n)
{
    std::size_t length = count(n);
    char *units = unitbuffer(2 * length).data();
    widenchars(units, chars, length);
    std::fwrite(units, 1, 2 * length, stream);
}

fieldblock openfieldblock(FILE *stream)
{
    fieldblock block;
    block.stream = stream;
    // A piece of units fills twice its size.
    block.bytes.resize(blockbytes + 2 * blockbytes);
    return block;
}

namespace {

// Every put adds at most 2 * blockbytes (a piece of units) and then writes
// a block that holds blockbytes or more, so the room allocated for
// 3 * blockbytes always takes the next piece.
void append(fieldblock &block, const char *bytes, std::size_t n)
{
    std::memcpy(block.bytes.data() + block.used, bytes, n);
    block.used += n;
}

void writefull(fieldblock &block)
{
    if (block.used >= blockbytes)
        endfieldblock(block);
}

}  // namespace

void putlong(fieldblock &block, std::uint32_t value)
{
    char bytes[4];
    longbytes(bytes, value);
    append(block, bytes, sizeof bytes);
    writefull(block);
}

void putbytes(fieldblock &block, std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t piece = std::min(bytes.size() - at, blockbytes);
        append(block, bytes.data() + at, piece);
        writefull(block);
        at += piece;
    }
}

void putbytes(fieldblock &block, std::initializer_list<std::string_view> pieces)
{
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    if (size > blockbytes) {
        for (std::string_view piece : pieces)
            putbytes(block, piece);
        return;
    }
    // The usual short line: appended whole, with one look at the block's size.
    for (std::string_view piece : pieces)
        append(block, piece.data(), piece.size());
    writefull(block);
}

// Between puts the block holds less than blockbytes, so more than roommax
// is always free after it.
char *reserveroom(fieldblock &block) { return block.bytes.data() + block.used; }

void commitroom(fieldblock &block, const char *end)
{
    block.used = static_cast<std::size_t>(end - block.bytes.data());
    writefull(block);
}

void putunits(fieldblock &block, std::string_view chars)
{
    for (std::size_t at = 0; at < chars.size();) {
        std::size_t piece = std::min(chars.size() - at, blockbytes);
        widenchars(block.bytes.data() + block.used, chars.data() + at, piece);
        block.used += 2 * piece;
        writefull(block);
        at += piece;
    }
}

void endfieldblock(fieldblock &block)
{
    std::fwrite(block.bytes.data(), 1, block.used, block.stream);
    if (block.durable)
        countwriteback(block.stream, block.handing, block.used);
    block.used = 0;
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
    replacechar(ansileadbytes(), name, storedseparator, flatseparator);
    return name;
}

std::string readunibytes(FILE *stream, std::int32_t n)
{
    std::size_t length = count(n);
    char *units = unitbuffer(2 * length).data();
    readfill(stream, units, 2 * length);
    std::string chars(length, '\0');
    narrowunits(&chars[0], units, length);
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

problem streamdamage(FILE *stream, problemkind kind)
{
    if (std::ferror(stream))
        return makeproblem(kind, "it could not be read");
    if (std::feof(stream))
        return makeproblem(kind, "it ended while it was read");
    return problem();
}
