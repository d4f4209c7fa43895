#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fieldio.h"
#include "tests/fixtures.h"
#include "common/files.h"
#include "common/report.h"
#include "common/stagedfile.h"
#include "tests/support/toolrun.h"

namespace {

// The bytes that write puts on a fresh stream.
std::string written(const std::function<void(FILE *)> &write)
{
    scratchdir dir;
    std::string path = (dir / "out").string();
    {
        // The inner scope closes the stream before getfile opens the path; otherwise bytes still
        // in the stdio buffer could be missing from the result.
        fileptr stream = openfile(path, "wb");
        write(stream.get());
    }
    return getfile(path);
}

// What read takes from a stream holding bytes, and how many bytes it left.
template <typename Result>
std::pair<Result, std::string> readfrom(const std::string &bytes, const std::function<Result(FILE *)> &read)
{
    scratchdir dir;
    std::string path = (dir / "in").string();
    putfile(path, bytes);
    fileptr stream = openfile(path, "rb");
    Result result = read(stream.get());
    std::string rest;
    // Runs after read, so rest starts where read stopped. c is an int because a 0xFF byte comes
    // back as 255, which a char could confuse with EOF.
    for (int c; (c = std::getc(stream.get())) != EOF;)
        rest += static_cast<char>(c);
    return {result, rest};
}

struct writecase {
    const char *what;
    std::function<void(FILE *)> write;
    // A bare literal converts only up to its first zero byte, so a value holding one is built with
    // an explicit length.
    std::string want;
};

TEST(fieldio, writersputexactbytes)
{
    // 65536 is 0x10000, whose low 16 bits are zero, hence two zero bytes. "\xE9\xFF" "A" is split
    // because A is a hex digit and would otherwise join the escape before it.
    const writecase cases[] = {
        {"writeint 0x1234", [](FILE *f) { writeint(f, 0x1234); }, std::string("\x34\x12", 2)},
        {"writeint drops bits above 16", [](FILE *f) { writeint(f, 65536); }, std::string("\0\0", 2)},
        {"writelong 1", [](FILE *f) { writelong(f, 1); }, std::string("\1\0\0\0", 4)},
        {"writelong max", [](FILE *f) { writelong(f, 0xFFFFFFFF); }, "\xFF\xFF\xFF\xFF"},
        {"writestr high bytes", [](FILE *f) { writestr(f, "\x80\xFF\x00z", 4); }, std::string("\x80\xFF\0z", 4)},
        {"writestr n 0", [](FILE *f) { writestr(f, "abc", 0); }, ""},
        {"writestr n negative", [](FILE *f) { writestr(f, "abc", -1); }, ""},
        {"writename two separators", [](FILE *f) { writename(f, "a%b%c", 5); }, "a\\b\\c"},
        {"writeunistr widens", [](FILE *f) { writeunistr(f, "\xE9\xFF" "A", 3); }, std::string("\xE9\0\xFF\0A\0", 6)},
        {"writeunistr n 0", [](FILE *f) { writeunistr(f, "A", 0); }, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(written(c.write), c.want) << c.what;
}

TEST(fieldio, integerreaders)
{
    EXPECT_EQ(readfrom<unsigned>("\x34\x12z", readint), std::make_pair(0x1234u, std::string("z")));
    EXPECT_EQ(readfrom<std::uint32_t>("\xFF\xFF\xFF\xFF", readlong).first, 4294967295u);
    // Four different bytes pin the order: the first one read is the lowest.
    EXPECT_EQ(readfrom<std::uint32_t>(std::string("\1\2\3\4", 4), readlong).first, 0x04030201u);
    // Past the end of the stream every byte reads as 0xFF.
    EXPECT_EQ(readfrom<std::uint32_t>("\x01", readlong).first, 0xFFFFFF01u);
}

// Many fields in one call, more than its own block holds, the last one cut
// short: each as readlong would give it.
TEST(fieldio, readlongsreadsmanyfields)
{
    std::string bytes;
    // The product wraps at 32 bits (i = 256 gives 0x01010100), but the odd factor keeps all 1100
    // values distinct, so a field stored in the wrong place shows.
    for (std::uint32_t i = 0; i < 1100; ++i)
        bytes += le32(i * 0x01010101u);
    bytes += "\x07";
    std::vector<std::uint32_t> fields(1101);
    // Asks for the whole fields only: the two bytes after them must stay unread, so reading ahead
    // would fail here.
    auto got = readfrom<std::string>(bytes + "z", [&](FILE *f) {
        readlongs(f, fields.data(), 1100);
        return std::string();
    });
    EXPECT_EQ(got.second, "\x07z");
    // Overwrites the same vector, so the checks below judge this call. Its last field has only the
    // byte 0x07, and three missing bytes read as 0xFF give 0xFFFFFF07.
    readfrom<std::string>(bytes, [&](FILE *f) {
        readlongs(f, fields.data(), fields.size());
        return std::string();
    });
    for (std::uint32_t i = 0; i < 1100; ++i)
        ASSERT_EQ(fields[i], i * 0x01010101u) << i;
    EXPECT_EQ(fields[1100], 0xFFFFFF07u);
}

// The gathering writers give the bytes of the plain ones, long fields and
// the block's own flushes included.
TEST(fieldio, fieldblocks)
{
    std::string longbytes(600 * 1024, 'b');
    std::string longchars(300 * 1024, '\xE9');
    std::string longunits;
    for (char c : longchars)
        longunits += std::string{c, '\0'};
    const writecase cases[] = {
        {"fields one after another",
         [](FILE *f) {
             // The expected literal is split before "7", since \0 followed by 7 would read as one
             // octal escape. Its 16 bytes are 4 + 3 + 4 + 5.
             fieldblock block = openfieldblock(f);
             putlong(block, 0x04030201);
             putbytes(block, std::string_view("\x80\0z", 3));
             putunits(block, "\xE9" "A");
             putbytes(block, {"7", " ", "", "x\r\n"});
             endfieldblock(block);
         },
         std::string("\1\2\3\4\x80\0z\xE9\0A\0" "7 x\r\n", 16)},
        {"fields longer than a block",
         [&](FILE *f) {
             // The "<" puts a byte in the block before the first long field arrives, so the order
             // of short and long fields is tested too.
             fieldblock block = openfieldblock(f);
             putbytes(block, "<");
             putbytes(block, longbytes);
             putunits(block, longchars);
             putbytes(block, {longbytes, ">"});
             endfieldblock(block);
         },
         "<" + longbytes + longunits + longbytes + ">"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(written(c.write), c.want) << c.what;
}

// A staged file made for blocks ends its block as it is committed: the
// bytes still gathered after the block's own writes reach the target with
// no end by hand. One dropped leaves the target, and nothing beside it.
TEST(fieldio, stagedblockkeepseverybyte)
{
    scratchdir dir;
    const std::string target = (dir / "out.txt").string();
    putfile(target, "old");
    // Past a block, so that some bytes leave before the commit and the rest
    // at it.
    const std::string longbytes(300 * 1024, 'b');
    {
        report out;
        stagedfile staged(stagedway::blocks);
        ASSERT_TRUE(beginstaged(staged, target, out));
        putbytes(staged.block, "<");
        putbytes(staged.block, longbytes);
        putlong(staged.block, 0x04030201);
        EXPECT_EQ(getfile(target), "old");
        ASSERT_TRUE(commitstaged(staged));
    }
    // By size and then whole, so that a failure does not print the bytes.
    const std::string want = "<" + longbytes + "\1\2\3\4";
    EXPECT_EQ(getfile(target).size(), want.size());
    EXPECT_TRUE(getfile(target) == want);
    {
        report out;
        stagedfile staged(stagedway::blocks);
        ASSERT_TRUE(beginstaged(staged, target, out));
        putbytes(staged.block, "dropped");
    }
    EXPECT_TRUE(getfile(target) == want);
    std::vector<std::string> names;
    for (const auto &item : std::filesystem::directory_iterator(dir.path))
        names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.txt"});
}

struct readcase {
    const char *what;
    std::string input;
    std::function<std::string(FILE *)> read;
    std::string want;
    std::string rest;
};

TEST(fieldio, stringreaders)
{
    // readunibytes counts units, not bytes: n = 2 takes four bytes, and 0x0410 yields its low byte
    // 0x10.
    const readcase cases[] = {
        {"readbytes keeps a zero byte", std::string("a\0b!", 4), [](FILE *f) { return readbytes(f, 3); },
         std::string("a\0b", 3), "!"},
        {"readbytes n 0", "xy", [](FILE *f) { return readbytes(f, 0); }, "", "xy"},
        {"readstrname", "a\\b\\c%d", [](FILE *f) { return readstrname(f, 7); }, "a%b%c%d", ""},
        {"readunibytes keeps low bytes", std::string("\xE9\0\x10\x04z", 5), [](FILE *f) { return readunibytes(f, 2); },
         "\xE9\x10", "z"},
        {"skip", "abcdef", [](FILE *f) { skip(f, 4); return std::string(); }, "", "ef"},
        {"skip n negative", "ab", [](FILE *f) { skip(f, -3); return std::string(); }, "", "ab"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readfrom<std::string>(c.input, c.read), std::make_pair(c.want, c.rest)) << c.what;
}

TEST(fieldio, namesroundtripunlesstheyholdpercent)
{
    std::string flat = "data%maps%x.bin";
    std::string stored = written([&](FILE *f) { writename(f, flat.data(), static_cast<std::int32_t>(flat.size())); });
    EXPECT_EQ(stored, "data\\maps\\x.bin");
    EXPECT_EQ(readfrom<std::string>(stored, [](FILE *f) { return readstrname(f, 15); }).first, flat);
    // A stored name with its own '%' reads back unchanged but is written with a backslash.
    std::string percent = readfrom<std::string>("50%", [](FILE *f) { return readstrname(f, 3); }).first;
    EXPECT_EQ(percent, "50%");
    EXPECT_EQ(written([&](FILE *f) { writename(f, percent.data(), 3); }), "50\\");
}

}  // namespace
