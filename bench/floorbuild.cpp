// The floor of strtabbuild: the same table made from a text form, reading it
// once with the fewest calls that keep memory bounded, and no checks and no
// messages. bench/run times it beside strtabbuild, on text forms it made
// itself: lines of a tag, a key and a value of one-byte characters, each
// after one blank and each line ended by "\r\n".
//
//   floorbuild TEXT TABLE
//       Writes TABLE from the text form TEXT, handed to the disk as it is
//       written, then synced and renamed into place, as strtabbuild puts the
//       table it writes.
//
// The table holds its count, then a record of tag, value length and key
// length for each entry, then every value (two bytes a character), then
// every key. The count comes first in the text form, so the records and the
// values are written where they go as the lines are read, each through a
// buffer of its own; where the keys go is known only once every value is,
// so they gather in a file of their own beside the table, which the system
// moves into the table at the end (copy_file_range where it can).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floorfile.h"

namespace {

// Bytes read or written at a time.
constexpr std::size_t block = 256 * 1024;

// Bytes gathered for one place in a file, written out each time they fill
// the buffer.
struct gathered {
    int fd;
    off_t at;
    floorhandover *handing;
    bool ok = true;
    std::vector<char> buffer = std::vector<char>(block);
    std::size_t filled = 0;

    void flush()
    {
        ok = pwrite(fd, buffer.data(), filled, at) == static_cast<ssize_t>(filled) && ok;
        handfloorbytes(handing, filled);
        at += static_cast<off_t>(filled);
        filled = 0;
    }
    // Room for n more bytes (n at most block).
    char *room(std::size_t n)
    {
        if (block - filled < n)
            flush();
        filled += n;
        return buffer.data() + filled - n;
    }
};

void putnumber(char *at, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        *at++ = static_cast<char>((value >> shift) & 0xFFu);
}

std::uint32_t decimal(const char *from, const char *to)
{
    std::uint32_t value = 0;
    for (; from < to; ++from)
        value = value * 10 + static_cast<std::uint32_t>(*from - '0');
    return value;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    int in = open(argv[1], O_RDONLY);
    std::string target = argv[2];
    int out = open(floortemp(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    std::string keyspath = target + ".floorkeys";
    int keyfile = open(keyspath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    unlink(keyspath.c_str());
    if (in < 0 || out < 0 || keyfile < 0)
        return 1;

    std::vector<char> text(block);
    std::size_t next = 0, end = 0;
    // The next line, without its "\r\n"; false at the end of the text form.
    auto line = [&](const char *&from, const char *&to) {
        const char *found = static_cast<const char *>(std::memchr(text.data() + next, '\n', end - next));
        if (!found) {
            std::memmove(text.data(), text.data() + next, end - next);
            end -= next;
            next = 0;
            ssize_t got = read(in, text.data() + end, block - end);
            end += got > 0 ? static_cast<std::size_t>(got) : 0;
            found = static_cast<const char *>(std::memchr(text.data(), '\n', end));
            if (!found)
                return false;
        }
        from = text.data() + next;
        to = found - 1;
        next = static_cast<std::size_t>(found - text.data()) + 1;
        return true;
    };

    const char *from, *to;
    if (!line(from, to))
        return 1;
    std::uint32_t count = decimal(from, to);
    floorhandover handing{out};
    gathered records{out, 0, &handing}, values{out, 4 + 12 * static_cast<off_t>(count), &handing};
    gathered keys{keyfile, 0, nullptr};
    putnumber(records.room(4), count);
    while (line(from, to)) {
        const char *blank = static_cast<const char *>(std::memchr(from, ' ', static_cast<std::size_t>(to - from)));
        const char *key = blank + 1;
        const char *value = static_cast<const char *>(std::memchr(key, ' ', static_cast<std::size_t>(to - key))) + 1;
        std::size_t keylength = static_cast<std::size_t>(value - 1 - key);
        std::size_t valuelength = static_cast<std::size_t>(to - value);
        char *record = records.room(12);
        putnumber(record, decimal(from, blank));
        putnumber(record + 4, static_cast<std::uint32_t>(valuelength));
        putnumber(record + 8, static_cast<std::uint32_t>(keylength));
        char *units = values.room(2 * valuelength);
        for (std::size_t c = 0; c < valuelength; ++c) {
            units[2 * c] = value[c];
            units[2 * c + 1] = '\0';
        }
        std::memcpy(keys.room(keylength), key, keylength);
    }
    records.flush();
    values.flush();
    keys.flush();
    std::vector<char> buffer(block);
    bool ok = records.ok && values.ok && keys.ok &&
              movefloorbytes(keyfile, 0, out, values.at, static_cast<std::uint64_t>(keys.at), buffer, &handing);
    close(keyfile);
    close(in);
    ok = putfloorfile(out, target) && ok;
    return ok ? 0 : 1;
}
