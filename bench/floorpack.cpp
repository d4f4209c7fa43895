// The floor of arcpack: the same archive made from a directory and its list
// file with only the system calls that output needs (open, read, write at an
// offset, close), and no checks and no messages. bench/run times it beside arcpack,
// on directories it made itself, whose list files end their lines with
// "\r\n" and put one blank between a tag and its name.
//
//   floorpack DIR ARCHIVE
//       Writes ARCHIVE from DIR/!!!LIST!!!.TXT and the entry files it names.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Bytes read or written at a time: on the benchmark's machine 64 KiB copies
// 128 MiB bodies between files in memory faster than 32 KiB or 128 KiB to
// 4 MiB blocks do.
constexpr std::size_t block = 64 * 1024;

void putnumber(std::string &out, std::uint64_t value, int width)
{
    for (int shift = 0; shift < 8 * width; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFFu);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    std::string dir = argv[1];
    std::string list;
    int in = open((dir + "/!!!LIST!!!.TXT").c_str(), O_RDONLY);
    std::vector<char> buffer(block);
    for (ssize_t got; (got = read(in, buffer.data(), block)) > 0;)
        list.append(buffer.data(), static_cast<std::size_t>(got));
    close(in);

    std::vector<std::uint64_t> tags;
    std::vector<std::string> names;
    for (std::size_t at = list.find('\n') + 1; at < list.size();) {
        char *blank = nullptr;
        tags.push_back(std::strtoull(list.c_str() + at, &blank, 10));
        std::size_t name = static_cast<std::size_t>(blank - list.c_str()) + 1, end = list.find('\r', name);
        names.push_back(list.substr(name, end - name));
        at = end + 2;
    }

    // The bodies go first, after the room the tables will take; the tables
    // follow in one write once every size is known, so nothing is written
    // twice.
    std::uint64_t tablesize = 8 + 20 * static_cast<std::uint64_t>(names.size());
    for (const std::string &name : names)
        tablesize += 2 + name.size();
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    std::uint64_t written = tablesize;
    std::size_t filled = 0;
    std::vector<std::uint64_t> sizes;
    for (const std::string &name : names) {
        in = open((dir + "/" + name).c_str(), O_RDONLY);
        std::uint64_t size = 0;
        for (;;) {
            std::size_t room = block - filled;
            ssize_t got = read(in, buffer.data() + filled, room);
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
            size += static_cast<std::uint64_t>(got);
            if (filled == block) {
                pwrite(out, buffer.data(), filled, static_cast<off_t>(written));
                written += filled;
                filled = 0;
            }
            // A short read of a regular file is its end: no read to learn it.
            if (static_cast<std::size_t>(got) < room)
                break;
        }
        close(in);
        sizes.push_back(size);
    }
    pwrite(out, buffer.data(), filled, static_cast<off_t>(written));

    std::string tables;
    putnumber(tables, names.size(), 4);
    putnumber(tables, names.size(), 4);
    for (std::string &name : names) {
        putnumber(tables, name.size(), 2);
        for (char &c : name)
            if (c == '%')
                c = '\\';
        tables += name;
    }
    std::uint64_t start = tablesize;
    for (std::size_t i = 0; i < names.size(); ++i) {
        putnumber(tables, tags[i], 4);
        putnumber(tables, i, 4);
        putnumber(tables, sizes[i], 4);
        putnumber(tables, start, 4);
        putnumber(tables, i, 4);
        start += sizes[i];
    }
    pwrite(out, tables.data(), tables.size(), 0);
    close(out);
    return 0;
}
