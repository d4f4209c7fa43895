// The floor of arcunpack: the same directory and list file made from an
// archive with only the system calls that output needs, and no checks and no
// messages. bench/run times it beside arcunpack, on archives it made itself.
//
//   floorunpack ARCHIVE DIR
//       Makes DIR, writes each entry's body to DIR/FLATNAME and the list file
//       DIR/!!!LIST!!!.TXT.
//
// Each entry file is opened with O_CREAT and O_TRUNC and written: over the
// files of a previous run into the same DIR, that is a plain program that
// truncates each old file and writes it again, the floor of a re-extraction.
// Bodies move as arcunpack moves them (copy_file_range where the system has
// it), and the list file is synced and renamed into place as arcunpack puts
// it, so the floor does the same work as the tool, only plainly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/floorfile.h"

namespace {

// Bytes read at a time from the archive's tables, and the buffer bodies
// move through where the system cannot move them itself.
constexpr std::size_t block = 256 * 1024;

// The archive's tables read forward through one buffer, a block at a time.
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
    std::vector<std::uint32_t> sizes(count), starts(count), selected(count);
    std::string list = std::to_string(count) + "\r\n";
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag = in.number(4);
        in.number(4);
        sizes[i] = in.number(4);
        starts[i] = in.number(4);
        selected[i] = in.number(4);
        list += std::to_string(tag) + " " + names[selected[i]] + "\r\n";
    }

    std::string listpath = dir + "/!!!LIST!!!.TXT";
    int out = open(floortemp(listpath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool ok = out >= 0 && write(out, list.data(), list.size()) == static_cast<ssize_t>(list.size());
    ok = putfloorfile(out, listpath) && ok;

    // A body straight from the read buffer into its file; past its first
    // whole block, the rest of it in the system where it can, as arcunpack
    // moves it.
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        out = open((dir + "/" + names[selected[i]]).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ok = out >= 0;
        std::size_t left = sizes[i];
        while (ok && left > 0 && (in.at < in.end || in.fill())) {
            std::size_t part = in.end - in.at < left ? in.end - in.at : left;
            ok = write(out, in.buffer.data() + in.at, part) == static_cast<ssize_t>(part);
            in.at += part;
            left -= part;
            if (left > 0 && sizes[i] - left >= block) {
                off_t done = static_cast<off_t>(sizes[i] - left);
                ok = ok && movefloorbytes(in.fd, starts[i] + done, out, done, left, in.buffer, nullptr);
                ok = ok && lseek(in.fd, starts[i] + static_cast<off_t>(sizes[i]), SEEK_SET) >= 0;
                in.at = in.end = 0;
                left = 0;
            }
        }
        ok = close(out) == 0 && ok;
    }
    close(in.fd);
    return ok ? 0 : 1;
}
