// The floor of arcpack: the same archive made from a directory and its list
// file with only the system calls that output needs, and no checks and no
// messages. bench/run times it beside arcpack, on directories it made itself,
// whose list files end their lines with "\r\n" and put one blank between a
// tag and its name.
//
//   floorpack DIR ARCHIVE
//       Writes ARCHIVE from DIR/!!!LIST!!!.TXT and the entry files it names.
//
// Bodies move as arcpack moves them (copy_file_range where the system has
// it), and the archive is handed to the disk as it is written, then synced
// and renamed into place, as arcpack puts it, so the floor does the same work
// as the tool, only plainly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/floorfile.h"

namespace {

// Bytes read at a time, and the buffer bodies move through where the
// system cannot move them itself.
constexpr std::size_t block = 256 * 1024;

void putnumber(std::string &out, std::uint64_t value, int width)
{
    for (int shift = 0; shift < 8 * width; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFFu);
}

// Gathers the bodies in buffer, written out at at each time it fills, as
// arcpack gathers them: a body of one whole block or more moves the rest of
// itself in the system where it can (copy_file_range). Gives the body's size.
std::uint64_t movefile(int in, floorhandover &out, std::uint64_t &at, std::vector<char> &buffer, std::size_t &filled,
                       bool &ok)
{
    std::uint64_t size = 0;
    for (;;) {
        std::size_t room = buffer.size() - filled;
        ssize_t got = read(in, buffer.data() + filled, room);
        if (got <= 0)
            return size;
        filled += static_cast<std::size_t>(got);
        size += static_cast<std::uint64_t>(got);
        if (filled == buffer.size() || size >= buffer.size()) {
            ok = pwrite(out.fd, buffer.data(), filled, static_cast<off_t>(at)) == static_cast<ssize_t>(filled) && ok;
            handfloorbytes(&out, filled);
            at += filled;
            filled = 0;
        }
        if (size >= buffer.size())
            break;
        // A short read of a regular file is its end: no read to learn it.
        if (static_cast<std::size_t>(got) < room)
            return size;
    }
    off_t from = static_cast<off_t>(size);
    struct stat info;
    if (fstat(in, &info) != 0)
        ok = false;
    std::uint64_t rest = static_cast<std::uint64_t>(info.st_size) - size;
    ok = movefloorbytes(in, from, out.fd, static_cast<off_t>(at), rest, buffer, &out) && ok;
    at += rest;
    return size + rest;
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
    std::string archive = argv[2];
    int out = open(floortemp(archive).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool ok = out >= 0;
    floorhandover handing{out};
    std::uint64_t written = tablesize;
    std::size_t filled = 0;
    std::vector<std::uint64_t> sizes;
    for (const std::string &name : names) {
        in = open((dir + "/" + name).c_str(), O_RDONLY);
        ok = in >= 0 && ok;
        sizes.push_back(movefile(in, handing, written, buffer, filled, ok));
        close(in);
    }
    ok = pwrite(out, buffer.data(), filled, static_cast<off_t>(written)) == static_cast<ssize_t>(filled) && ok;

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
    ok = pwrite(out, tables.data(), tables.size(), 0) == static_cast<ssize_t>(tables.size()) && ok;
    ok = putfloorfile(out, archive) && ok;
    return ok ? 0 : 1;
}
