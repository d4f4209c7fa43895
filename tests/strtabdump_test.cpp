#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/files.h"
#include "tests/reasons.h"
#include "strtable/strread.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

const std::string prompt = "input filename (without .dat): ";

// Tables and the text forms they dump to, with nothing said on the console.
TEST(strtabdump, writesthetextform)
{
    const std::string cuthigh = {'\x01', 'x', '\xE9', '\x10'};
    // More records than one read of them takes (256 KiB), and values and
    // keys that run over the blocks their sections are read in.
    std::vector<strentry> many;
    std::string manytext = "22000\r\n";
    for (std::uint32_t i = 0; i < 22000; ++i) {
        std::string key = "entry-key-" + std::to_string(i), value = "value " + std::to_string(i);
        many.push_back({i, key, widen(value)});
        manytext += std::to_string(i) + " " + key + " " + value + "\r\n";
    }
    struct dumpcase {
        const char *what;
        std::string table;
        std::string text;
        std::string said = std::string();  // a line after the prompt
    } cases[] = {
        {"zero entries", std::string(4, '\0'), "0\r\n"},
        {"one entry of 23 bytes", le32(1) + le32(7) + le32(2) + le32(3) + std::string("h\0i\0abc", 7), "1\r\n7 abc hi\r\n"},
        // The values that lost characters are counted in one line at the end.
        {"units keep their low byte", tablebytes({{1, "k", u"\u0101x\u00E9\u0410"}}), "1\r\n1 k " + cuthigh + "\r\n",
         "1 value lost characters in t.txt, which keeps only the low byte of a character above 0x00FF: "
         "megtool dump t.dat --po keeps every character\n"},
        {"a unit with a zero low byte ends the value",
         tablebytes({{1, "a", u"ab\u0100cd"}, {2, "b", std::u16string(u"xy\0z", 4)}, {3, "c", u"\u0416"}}),
         "3\r\n1 a ab\r\n2 b xy\r\n3 c \x16\r\n", lostcharacters("t.txt", 2, "t.dat") + "\n"},
        {"a zero byte ends the key", tablebytes({{3, std::string("ke\0y", 4), u"v"}}), "1\r\n3 ke v\r\n"},
        {"bytes after the last key are ignored", tablebytes({{5, "k", u"v"}}) + "trailing\r\n", "1\r\n5 k v\r\n"},
        {"blanks inside and after a value, high bytes, 0x1A and extreme tags",
         tablebytes({{0, "\xE9t\xE9", widen("a  b\t\x1A\xFF  ")}, {4294967295u, "\x1A", u"!"}}),
         "2\r\n0 \xE9t\xE9 a  b\t\x1A\xFF  \r\n4294967295 \x1A !\r\n"},
        {"a line longer than a block of the text form's writer",
         tablebytes({{1, "k", std::u16string(300 * 1024, u'v')}, {2, "after", u"x"}}),
         "2\r\n1 k " + std::string(300 * 1024, 'v') + "\r\n2 after x\r\n"},
        {"records, values and keys over more than a block each", tablebytes(many), manytext},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "t.dat", c.table);
        EXPECT_EQ(runtool("strtabdump", dir.path, " \r\n t other\n"), prompt + c.said) << c.what;
        EXPECT_EQ(getfile(dir / "t.txt"), c.text) << c.what;
        EXPECT_EQ(listdir(dir.path), "t.dat\nt.txt\n") << c.what;
    }
}

// A table cut short after it was checked, while its parts are read a block
// at a time, reads as a table that could not be read: in the values or in
// the keys, with the last unit whole or halved.
TEST(strtabdump, atablecutwhilereadingisunreadable)
{
    const std::u16string longvalue(300 * 1024, u'v');
    const std::string table = tablebytes({{1, "first", longvalue}, {2, std::string(300 * 1024, 'k'), u"w"}});
    const std::uint64_t valuesend = table.size() - 5 - 300 * 1024;
    const std::uint64_t cuts[] = {valuesend - 400 * 1024, valuesend - 1, table.size() - 1, table.size()};
    for (std::uint64_t cut : cuts) {
        scratchdir dir;
        std::string path = (dir / "t.dat").string();
        putfile(path, table);
        fileptr stream = openfile(path, "rb");
        std::uint64_t size = 0;
        ASSERT_TRUE(stream && streamsize(stream.get(), size));
        strreader reader;
        auto reopen = [&](std::uint64_t &again) {
            bool notregular = false;
            return openregular(path, again, notregular);
        };
        ASSERT_FALSE(openstrtable(std::move(stream), size, reopen, reader));
        std::filesystem::resize_file(path, cut);
        std::uint32_t tag = 0;
        std::string key, value;
        for (std::uint32_t i = 0; i < reader.count; ++i)
            readstrentry(reader, tag, key, value);
        EXPECT_EQ(!strreadproblem(reader), cut == table.size()) << "cut at " << cut;
    }
}

TEST(strtabdump, missingtableleavesthetextformalone)
{
    scratchdir dir;
    putfile(dir / "gone.txt", "my text");
    EXPECT_EQ(runtool("strtabdump", dir.path, "gone\n"), prompt + "FILE NOT FOUND\ngone.dat" + nosuchfile() + "\n");
    EXPECT_EQ(getfile(dir / "gone.txt"), "my text");
    EXPECT_EQ(listdir(dir.path), "gone.txt\n");
}

#ifndef _WIN32
// A text form that cannot be made (a link to a directory that is not there,
// beside whose end the new file would go): FILE NOT FOUND, then what could
// not be made and why. Wine makes no links.
TEST(strtabdump, atextformthatcannotbemadesayswhy)
{
    scratchdir dir;
    putfile(dir / "t.dat", tablebytes({{1, "k", u"v"}}));
    std::filesystem::create_symlink("none/t.txt", dir / "t.txt");
    EXPECT_EQ(runtool("strtabdump", dir.path, "t\n"),
              prompt + "FILE NOT FOUND\ncannot create t.txt: No such file or directory\n");
    EXPECT_EQ(listdir(dir.path), "t.dat\nt.txt\n");
}
#endif

// A good table with one part damaged, and the line that names the damage.
// Whether or not BASE.txt exists, it is left exactly as it was.
TEST(strtabdump, refusesdamagedtablesbeforewritinganything)
{
    const std::string good = tablebytes({{1, "a", u"xy"}, {2, "bc", u"z"}});
    // Offsets in good: records at 4 and 16, values at 28, keys at 34, 37 bytes in all.
    auto with = [&](std::size_t at, const std::string &bytes) { return good.substr(0, at) + bytes + good.substr(at + bytes.size()); };
    struct damage {
        const char *what;
        std::string table;
        std::string line;
    } cases[] = {
        {"empty file", "", "it is shorter than its 4-byte count"},
        {"cut count", "\x01\0\0", "it is shorter than its 4-byte count"},
        {"huge count", with(0, le32(0xFFFFFFFF)), "4294967295 entries cannot fit in 37 bytes"},
        {"one entry too many", with(0, le32(3)), "3 entries cannot fit in 37 bytes"},
        {"record table cut", good.substr(0, 27), "2 entries cannot fit in 27 bytes"},
        {"value past the end", with(16 + 4, le32(6)), "the value of entry 1 runs past the end of the file"},
        {"largest value length", with(4 + 4, le32(0xFFFFFFFF)), "the value of entry 0 runs past the end of the file"},
        {"key past the end", with(16 + 8, le32(4)), "the key of entry 1 runs past the end of the file"},
        {"largest key length", with(4 + 8, le32(0xFFFFFFFF)), "the key of entry 0 runs past the end of the file"},
        {"last key cut", good.substr(0, good.size() - 1), "the key of entry 1 runs past the end of the file"},
    };
    for (const auto &c : cases) {
        for (bool hadtext : {false, true}) {
            scratchdir dir;
            putfile(dir / "bad.dat", c.table);
            if (hadtext)
                putfile(dir / "bad.txt", "my text");
            EXPECT_EQ(runtool("strtabdump", dir.path, "bad\n"), prompt + "damaged string table bad.dat: " + c.line + "\n")
                << c.what;
            EXPECT_EQ(listdir(dir.path), hadtext ? "bad.dat\nbad.txt\n" : "bad.dat\n") << c.what;
            if (hadtext) {
                EXPECT_EQ(getfile(dir / "bad.txt"), "my text") << c.what;
            }
        }
    }
}

// Entries the text form cannot carry: each is reported with one line, its
// line keeps the entry to one line that reads back as one entry, and the
// entries around it are unharmed.
TEST(strtabdump, reportsentriesthetextformcannotcarry)
{
    struct uncarried {
        std::string key;
        std::u16string value;
        std::string shown;  // the key as the report shows it
        std::string line;   // key and value as the text form holds them
        std::string reason;
        strentry builtback;
    } cases[] = {
        {"", u"v", "", "? v", "the key is empty", {2, "?", u"v"}},
        {std::string("\0k", 2), u"v", "", "? v", "the key is empty", {2, "?", u"v"}},
        {"a b", u"v", "a b", "a?b v", "the key holds whitespace", {2, "a?b", u"v"}},
        {"a\tb\x0B", u"v", "a?b?", "a?b? v", "the key holds whitespace", {2, "a?b?", u"v"}},
        {"a\nb", u"v", "a?b", "a?b v", "the key holds a line break", {2, "a?b", u"v"}},
        {"a\r", u"v", "a?", "a? v", "the key holds a line break", {2, "a?", u"v"}},
        {"a b longer key", u"v", "a b longer key", "a?b?longer?key v", "the key holds whitespace",
         {2, "a?b?longer?key", u"v"}},
        {"a longer\tkey", u"v", "a longer?key", "a?longer?key v", "the key holds whitespace", {2, "a?longer?key", u"v"}},
        {"k", u"", "k", "k ?", "the value is empty", {2, "k", u"?"}},
        {"k", std::u16string(u"\0v", 2), "k", "k ?", "the value is empty", {2, "k", u"?"}},
        {"k", u" \t ", "k", "k ???", "the value is only whitespace", {2, "k", u"???"}},
        {"k", u"a\r\nb", "k", "k a??b", "the value holds a line break", {2, "k", u"a??b"}},
        {"k", u"a\u010Ab", "k", "k a?b", "the value holds a line break", {2, "k", u"a?b"}},
        {"k", u"a longer value\nthan a word", "k", "k a longer value?than a word", "the value holds a line break",
         {2, "k", u"a longer value?than a word"}},
        {"k", u"  lead", "k", "k   lead", "the value starts with whitespace, which reading drops", {2, "k", u"lead"}},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "u.dat", tablebytes({{1, "before", u"one"}, {2, c.key, c.value}, {3, "after", u"three"}}));
        // A unit above 0x00FF is counted among the values that lost characters.
        bool high = std::any_of(c.value.begin(), c.value.end(), [](char16_t unit) { return unit > 0xFF; });
        EXPECT_EQ(runtool("strtabdump", dir.path, "u\n"),
                  prompt + "cannot carry entry 1 \"" + c.shown + "\" in u.txt: " + c.reason + "\n" +
                      (high ? lostcharacters("u.txt", 1, "u.dat") + "\n" : ""))
            << c.line;
        EXPECT_EQ(getfile(dir / "u.txt"), "3\r\n1 before one\r\n2 " + c.line + "\r\n3 after three\r\n") << c.line;
        std::filesystem::remove(dir / "u.dat");
        EXPECT_EQ(runtool("strtabbuild", dir.path, "u\n"), "output filename (without .dat): ") << c.line;
        EXPECT_EQ(getfile(dir / "u.dat"), tablebytes({{1, "before", u"one"}, c.builtback, {3, "after", u"three"}}))
            << c.line;
    }
}

}  // namespace
