#include <gtest/gtest.h>

#include <filesystem>

#include "tests/reasons.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

const std::string prompt = "output filename (without .dat): ";

TEST(strtabbuild, writesthetwentyfourbyteexample)
{
    scratchdir dir;
    putfile(dir / "s.txt", "1\r\n5 AB x y\r\n");
    EXPECT_EQ(runtool("strtabbuild", dir.path, "s\n"), prompt);
    const unsigned char want[] = {0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                  0x02, 0x00, 0x00, 0x00, 0x78, 0x00, 0x20, 0x00, 0x79, 0x00, 0x41, 0x42};
    EXPECT_EQ(getfile(dir / "s.dat"), std::string(reinterpret_cast<const char *>(want), sizeof want));
    EXPECT_EQ(listdir(dir.path), "s.dat\ns.txt\n");
}

// Text forms and the tables they build, with nothing said on the console.
TEST(strtabbuild, readsthetextformasitsrulessay)
{
    struct buildcase {
        const char *what;
        std::string text;
        std::vector<strentry> table;
    } cases[] = {
        {"zero entries", "0\r\n", {}},
        {"zero entries, no line break", "0", {}},
        {"characters widen to units", "1\r\n9 k \xE9\xFF\x01\r\n", {{9, "k", u"\u00E9\u00FF\u0001"}}},
        {"blank lines before and between entries", "\r\n\n2\r\n\r\n\n1 a x\r\n  \r\n2 b y\r\n", {{1, "a", u"x"}, {2, "b", u"y"}}},
        {"runs of blanks and tabs between fields", "1\r\n \t7 \t\t key  \t value\r\n", {{7, "key", u"value"}}},
        {"blanks inside and after a value are kept", "1\r\n1 k a  b \t \r\n", {{1, "k", u"a  b \t "}}},
        {"whitespace before a value is lost", "1\r\n1 k \x0B\x0C lead\r\n", {{1, "k", u"lead"}}},
        {"a last line without a line break", "2\n1 a x\n2 b last ", {{1, "a", u"x"}, {2, "b", u"last "}}},
        {"LF-only lines", "2\n1 a x\n2 b y\n", {{1, "a", u"x"}, {2, "b", u"y"}}},
        {"lines after the entries are ignored", "1\r\n1 a x\r\nnotes\r\n2\r\n 3 \r\nnotes 2 b y\r\n", {{1, "a", u"x"}}},
        {"0x1A is an ordinary byte", "1\r\n26 \x1A\x1A \x1A end\x1A\r\n", {{26, "\x1A\x1A", u"\u001A end\u001A"}}},
        {"a lone CR stays in the value", "1\r\n1 k a\rb\r\n", {{1, "k", u"a\rb"}}},
        {"a zero byte ends a key and a value", std::string("1\r\n1 k\0ey va\0lue\r\n", 18), {{1, "k", u"va"}}},
        {"a zero byte first leaves a key empty", std::string("2\r\n1 \0k v\r\n2 k w\r\n", 18), {{1, "", u"v"}, {2, "k", u"w"}}},
        {"the largest tag", "1\r\n4294967295 k v\r\n", {{4294967295u, "k", u"v"}}},
        {"fields on lines of their own", "1\r\n3\r\nkey\r\nvalue\r\n", {{3, "key", u"value"}}},
        // A UTF-8 byte order mark says the file is UTF-8: each character
        // becomes a unit, one above 0xFFFF a surrogate pair; a key keeps its
        // bytes. Without the mark, each byte is a unit.
        {"UTF-8 after its byte order mark",
         "\xEF\xBB\xBF" "4\r\n1 latin Qu\xC3\xA9" "bec\r\n2 cyrillic \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\r\n"
         "3 emoji a\xF0\x9F\x98\x80" "b\r\n4 cl\xC3\xA9 \xE2\x82\xAC 5\r\n",
         {{1, "latin", u"Qu\u00E9bec"}, {2, "cyrillic", u"\u041C\u043E\u0441\u043A\u0432\u0430"}, {3, "emoji", u"a\U0001F600b"},
          {4, "cl\xC3\xA9", u"\u20AC 5"}}},
        {"the same bytes without the mark", "1\r\n1 latin Qu\xC3\xA9" "bec\r\n", {{1, "latin", u"Qu\u00C3\u00A9bec"}}},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "r.txt", c.text);
        EXPECT_EQ(runtool("strtabbuild", dir.path, "  r\r\n"), prompt) << c.what;
        EXPECT_EQ(getfile(dir / "r.dat"), tablebytes(c.table)) << c.what;
    }
}

// Every failure is one line, and BASE.dat is left exactly as it was, with no
// temporary file beside it.
TEST(strtabbuild, failuresleavethetableasitwas)
{
    struct failure {
        const char *what;
        std::string text;  // "" for no text form at all
        std::string line;
    } cases[] = {
        {"no text form", "", "FILE NOT FOUND\nf.txt" + nosuchfile()},
        {"an empty text form", "\r\n", "f.txt holds no entry count"},
        {"a first line that is no number", "two\r\n1 a x\r\n", "f.txt holds no entry count"},
        {"a negative count", "-1\r\n", "f.txt holds no entry count"},
        {"fewer lines than the count", "3\r\n1 a x\r\n2 b y\r\n", "f.txt ends after 2 of its 3 entry lines"},
        {"a line without a tag", "2\r\n1 a x\r\n\r\nkey value\r\n", "line 4 of f.txt does not start with a tag"},
        {"a tag above 32 bits", "1\r\n4294967296 a x\r\n", "line 2 of f.txt holds a tag above 4294967295"},
        {"a tag run into the key", "2\r\n1 a x\r\n12abc key value\r\n", "line 3 of f.txt does not start with a tag"},
        {"a tag in hexadecimal", "1\r\n0x1A2B key value\r\n", "line 2 of f.txt does not start with a tag"},
        {"a tag and no key", "1\r\n5  \r\n\r\n", "line 2 of f.txt holds a tag but no key"},
        {"a tag and a key but no value", "2\r\n1 a x\r\n5 key \t\r\n", "line 3 of f.txt holds a tag and a key but no value"},
        {"a huge count", "4294967295\r\n1 a x\r\n", "f.txt ends after 1 of its 4294967295 entry lines"},
        // A field missing from its line is taken from the next: the line
        // for the file that then ends short names where that began.
        {"a value taken from the next line", "3\r\n1 a x\r\n2 b\r\n3 c z\r\n",
         "f.txt ends after 2 of its 3 entry lines; line 3 holds no value of its own and took it from line 4"},
        {"a key taken from the next line", "2\r\n\r\n1\r\n\r\nk v\r\n",
         "f.txt ends after 1 of its 2 entry lines; line 3 holds no key of its own and took it from line 5"},
        // A file converted twice: each CR LF became CR CR LF.
        {"CR CR LF line ends", "2\r\r\n1 a x\r\r\n2 b y\r\r\n", "line 2 of f.txt ends in CR CR LF: save it with CR LF"},
        {"one line in CR CR LF", "2\r\n1 a x\r\n2 b\r\ny\r\r\n", "line 4 of f.txt ends in CR CR LF: save it with CR LF"},
        {"a CR last in the file", "1\r\n1 a x\r", "line 2 of f.txt ends in a CR without a line feed: save it with CR LF"},
        // After a UTF-8 byte order mark, bytes that are not UTF-8 are named
        // by their line, in a key or a value.
        {"Latin-1 after a UTF-8 mark", "\xEF\xBB\xBF" "2\r\n1 a caf\xC3\xA9\r\n2 b caf\xE9\r\n",
         "line 3 of f.txt holds bytes that are not UTF-8, though the file starts with a UTF-8 byte order mark"},
        {"a key cut in its character after a UTF-8 mark", "\xEF\xBB\xBF" "1\r\n1 \xC3 v\r\n",
         "line 2 of f.txt holds bytes that are not UTF-8, though the file starts with a UTF-8 byte order mark"},
        {"a surrogate written as UTF-8 after a UTF-8 mark", "\xEF\xBB\xBF" "1\r\n1 k \xED\xA0\x80\r\n",
         "line 2 of f.txt holds bytes that are not UTF-8, though the file starts with a UTF-8 byte order mark"},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        if (!c.text.empty())
            putfile(dir / "f.txt", c.text);
        putfile(dir / "f.dat", "the user's table");
        EXPECT_EQ(runtool("strtabbuild", dir.path, "f\n"), prompt + c.line + "\n") << c.what;
        EXPECT_EQ(getfile(dir / "f.dat"), "the user's table") << c.what;
        EXPECT_EQ(listdir(dir.path), c.text.empty() ? "f.dat\n" : "f.dat\nf.txt\n") << c.what;
    }
}

// Lines after the count's entry lines stay ignored, but those that start as
// an entry line does (a tag, blanks and more) are counted in one line: an
// entry added without raising the count.
TEST(strtabbuild, linesafterthecountthatlooklikeentriesaresaid)
{
    struct aftercase {
        std::string text;
        std::string line;  // "" for none
    } cases[] = {
        {"1\r\n1 a x\r\n2 b y\r\n", "m.txt holds 1 more line after its 1 entry that looks like an entry: raise the count to include it"},
        {"1\n1 a x\nnotes\n\t2\tb y\n\n 3 c\n4\n",
         "m.txt holds 2 more lines after its 1 entry that look like entries: raise the count to include them"},
        {"1\r\n1 a x\r\nnotes 2 b y\r\n5\r\n6 \r\n", ""},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "m.txt", c.text);
        EXPECT_EQ(runtool("strtabbuild", dir.path, "m\n"), prompt + (c.line.empty() ? "" : c.line + "\n")) << c.text;
        EXPECT_EQ(getfile(dir / "m.dat"), tablebytes({{1, "a", u"x"}})) << c.text;
    }
}

// A table place that is refused or has something to say, beside a text
// form that is bad or good: a bad text form is told alone, whatever is in
// the table's place, and a good one gets the place's line, as when the text
// form is read whole before the table is begun.
TEST(strtabbuild, abadtextformistoldbeforeabadtableplace)
{
    const std::string badtext = "2\r\n1 a x\r\n", badline = "f.txt ends after 1 of its 2 entry lines\n";
    const std::string goodtext = "2\r\n1 a x\r\n2 b y\r\n";
    struct place {
        const char *what;
        void (*make)(const fs::path &dir);
        std::string goodline;            // said for the good text form
        std::string badafter, goodafter;  // the directory after each run
    } places[] = {
        {"a read-only table",
         [](const fs::path &dir) {
             putfile(dir / "f.dat", "the user's table");
             fs::permissions(dir / "f.dat", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         "f.dat is read-only: it is not replaced\n", "f.dat\nf.txt\n", "f.dat\nf.txt\n"},
        {"a directory in the table's place", [](const fs::path &dir) { fs::create_directory(dir / "f.dat"); },
         "f.dat is not a regular file: it is not replaced\n", "f.dat\nf.txt\n", "f.dat\nf.txt\n"},
        {"a temporary file an interrupted run left",
         [](const fs::path &dir) { putfile(dir / "f.dat.unfinished-AbC123", "half a table"); },
         "f.dat.unfinished-AbC123 was left by an interrupted run: delete it\n", "f.dat.unfinished-AbC123\nf.txt\n",
         "f.dat\nf.dat.unfinished-AbC123\nf.txt\n"},
    };
    for (const auto &p : places) {
        for (bool good : {false, true}) {
            scratchdir dir;
            p.make(dir.path);
            putfile(dir / "f.txt", good ? goodtext : badtext);
            std::string shown = std::string(p.what) + (good ? ", a good text form" : ", a bad text form");
            EXPECT_EQ(runtool("strtabbuild", dir.path, "f\n"), prompt + (good ? p.goodline : badline)) << shown;
            EXPECT_EQ(listdir(dir.path), good ? p.goodafter : p.badafter) << shown;
            if (fs::is_regular_file(dir / "f.dat")) {
                EXPECT_EQ(getfile(dir / "f.dat"),
                          p.goodafter == p.badafter ? "the user's table" : tablebytes({{1, "a", u"x"}, {2, "b", u"y"}}))
                    << shown;
            }
        }
    }
}

// The table is written as its text form is read when its place allows, and
// held whole until the text form ends when it does not (here: a file an
// interrupted run left beside it, which is said): both give the same bytes,
// on more records than one block gathers, more values than one held block
// and the scanner's buffer hold, and values longer than that buffer.
TEST(strtabbuild, atablewrittenasitisreadisthetableheldwhole)
{
    std::vector<strentry> entries;
    std::string text = "60000\r\n";
    for (std::uint32_t i = 0; i < 60000; ++i) {
        std::string key = "k" + std::to_string(i) + std::string(i % 5, 'k');
        std::string value = std::to_string(i * 3) + std::string(i % 40, 'v');
        if (i % 20000 == 19999)
            value += std::string(100000, 'V');
        text += std::to_string(i * 7) + " " + key + " " + value + "\r\n";
        entries.push_back({i * 7, key, widen(value)});
    }
    const std::string table = tablebytes(entries);
    for (bool held : {false, true}) {
        scratchdir dir;
        putfile(dir / "w.txt", text);
        if (held)
            putfile(dir / "w.dat.unfinished-AbC123", "half a table");
        std::string said = runtool("strtabbuild", dir.path, "w\n");
        EXPECT_EQ(said, prompt + (held ? "w.dat.unfinished-AbC123 was left by an interrupted run: delete it\n" : ""));
        std::string built = getfile(dir / "w.dat");
        EXPECT_EQ(built.size(), table.size()) << (held ? "held" : "written as read");
        EXPECT_TRUE(built == table) << (held ? "held" : "written as read");
    }
}

}  // namespace
