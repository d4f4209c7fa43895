// The floor of arcunpack: the same directory and list file made from an
// archive with only the system calls that output needs (mkdir, open, read,
// write, close), and no checks and no messages. bench/run times it beside
// arcunpack, on archives it made itself.
//
//   floorunpack ARCHIVE DIR
//       Makes DIR, writes each entry's body to DIR/FLATNAME and the list file
//       DIR/!!!LIST!!!.TXT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Bytes read or written at a time: on the benchmark's machine 64 KiB copies
// 128 MiB bodies between files in memory faster than 32 KiB or 128 KiB to
// 4 MiB blocks do.
constexpr std::size_t block = 64 * 1024;

// The archive read forward through one buffer, a block at a time.
struct reader {
    int fd;
    std::vector<char> buffer = std::vector<char>(block);
    std::size_t at = 0, end = 0;

    bool fill()
    {
        ssize_t got = read(fd, buffer.data(), block);
        at = 0;
        end = got > 0 ? static_cast<std::size_t>(got) : 0;
        return end > 0;
    }
    unsigned char byte()
    {
        if (at == end && !fill())
            return 0;
        return static_cast<unsigned char>(buffer[at++]);
    }
    std::uint32_t number(int width)
    {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 8 * width; shift += 8)
            value |= static_cast<std::uint32_t>(byte()) << shift;
        return value;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    std::string dir = argv[2];
    mkdir(dir.c_str(), 0777);
    reader in{open(argv[1], O_RDONLY)};

    std::uint32_t count = in.number(4);
    in.number(4);
    std::vector<std::string> names(count);
    for (std::string &name : names) {
        name.resize(in.number(2));
        for (char &c : name) {
            c = static_cast<char>(in.byte());
            if (c == '\\')
                c = '%';
        }
    }
    std::vector<std::uint32_t> sizes(count), selected(count);
    std::string list = std::to_string(count) + "\r\n";
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag = in.number(4);
        in.number(4);
        sizes[i] = in.number(4);
        in.number(4);
        selected[i] = in.number(4);
        list += std::to_string(tag) + " " + names[selected[i]] + "\r\n";
    }

    int out = open((dir + "/!!!LIST!!!.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    write(out, list.data(), list.size());
    close(out);

    // Each body straight from the read buffer into its file.
    for (std::uint32_t i = 0; i < count; ++i) {
        out = open((dir + "/" + names[selected[i]]).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        for (std::size_t left = sizes[i]; left > 0;) {
            if (in.at == in.end && !in.fill())
                break;
            std::size_t part = in.end - in.at < left ? in.end - in.at : left;
            write(out, in.buffer.data() + in.at, part);
            in.at += part;
            left -= part;
        }
        close(out);
    }
    close(in.fd);
    return 0;
}
