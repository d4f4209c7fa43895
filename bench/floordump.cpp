// The floor of strtabdump: the same text form made from a table, reading it
// with the fewest calls that keep memory bounded, and no checks and no
// messages. bench/run times it beside strtabdump, on tables it made itself,
// whose keys and values are letters, digits and blanks of one byte each.
//
//   floordump TABLE TEXT
//       Writes TEXT, the text form of TABLE, handed to the disk as it is
//       written, then synced and renamed into place, as strtabdump puts the
//       text form it writes.
//
// The table holds its count, then a record of tag, value length and key
// length for each entry, then every value (two bytes a character), then
// every key. One pass over the records sums the values' length, which says
// where the keys start; then records, values and keys are read forward side
// by side, each through a buffer of its own, and the lines go out through a
// fourth.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/floorfile.h"

namespace {

// Bytes read or written at a time.
constexpr std::size_t block = 256 * 1024;

// One part of the table read forward from an offset through its own buffer.
struct part {
    int fd;
    off_t at;
    std::vector<char> buffer = std::vector<char>(block);
    std::size_t next = 0, end = 0;

    // The next n bytes (n at most block), or null at the end of the file.
    const char *take(std::size_t n)
    {
        if (end - next < n) {
            std::size_t kept = end - next;
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(next),
                      buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin());
            ssize_t got = pread(fd, buffer.data() + kept, block - kept, at);
            at += got > 0 ? got : 0;
            next = 0;
            end = kept + (got > 0 ? static_cast<std::size_t>(got) : 0);
            if (end < n)
                return nullptr;
        }
        next += n;
        return buffer.data() + next - n;
    }
};

std::uint32_t number(const char *at)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(at);
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
           static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    int in = open(argv[1], O_RDONLY);
    part records{in, 0};
    const char *head = records.take(4);
    if (!head)
        return 1;
    std::uint32_t count = number(head);

    std::uint64_t valuebytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const char *record = records.take(12);
        if (!record)
            return 1;
        valuebytes += 2 * static_cast<std::uint64_t>(number(record + 4));
    }
    off_t valuestart = 4 + 12 * static_cast<off_t>(count);
    records = part{in, 4};
    part values{in, valuestart}, keys{in, valuestart + static_cast<off_t>(valuebytes)};

    std::string target = argv[2];
    int out = open(floortemp(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    std::vector<char> lines(block);
    std::size_t filled = 0;
    bool ok = out >= 0;
    floorhandover handing{out};
    auto flush = [&] {
        ok = write(out, lines.data(), filled) == static_cast<ssize_t>(filled) && ok;
        handfloorbytes(&handing, filled);
        filled = 0;
    };
    auto put = [&](const char *bytes, std::size_t n) {
        if (block - filled < n)
            flush();
        std::copy(bytes, bytes + n, lines.data() + filled);
        filled += n;
    };
    char digits[12];
    put(digits, static_cast<std::size_t>(std::to_chars(digits, digits + 10, count).ptr - digits));
    put("\r\n", 2);
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        const char *record = records.take(12);
        std::uint32_t tag = number(record), valuelength = number(record + 4), keylength = number(record + 8);
        // A line of the benchmark's tables fits a buffer whole.
        if (block - filled < 10 + 2 + keylength + valuelength + 2)
            flush();
        char *at = std::to_chars(lines.data() + filled, lines.data() + filled + 10, tag).ptr;
        *at++ = ' ';
        const char *key = keys.take(keylength);
        const char *value = values.take(2 * static_cast<std::size_t>(valuelength));
        if (!key || !value)
            return 1;
        at = std::copy(key, key + keylength, at);
        *at++ = ' ';
        for (std::uint32_t c = 0; c < valuelength; ++c)
            *at++ = value[2 * c];
        *at++ = '\r';
        *at++ = '\n';
        filled = static_cast<std::size_t>(at - lines.data());
    }
    flush();
    ok = putfloorfile(out, target) && ok;
    close(in);
    return ok ? 0 : 1;
}
