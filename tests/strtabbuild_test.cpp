#include <gtest/gtest.h>

#include "strtab_fixtures.h"
#include "toolrun.h"

namespace {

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
        {"lines after the entries are ignored", "1\r\n1 a x\r\nnotes\r\n2 b y\r\n", {{1, "a", u"x"}}},
        {"0x1A is an ordinary byte", "1\r\n26 \x1A\x1A \x1A end\x1A\r\n", {{26, "\x1A\x1A", u"\u001A end\u001A"}}},
        {"a lone CR stays in the value", "1\r\n1 k a\rb\r\r\n", {{1, "k", u"a\rb\r"}}},
        {"a zero byte ends a key and a value", std::string("1\r\n1 k\0ey va\0lue\r\n", 18), {{1, "k", u"va"}}},
        {"a zero byte first leaves a key empty", std::string("2\r\n1 \0k v\r\n2 k w\r\n", 18), {{1, "", u"v"}, {2, "k", u"w"}}},
        {"the largest tag", "1\r\n4294967295 k v\r\n", {{4294967295u, "k", u"v"}}},
        {"fields on lines of their own", "1\r\n3\r\nkey\r\nvalue\r\n", {{3, "key", u"value"}}},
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
        {"no text form", "", "FILE NOT FOUND"},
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

}  // namespace
