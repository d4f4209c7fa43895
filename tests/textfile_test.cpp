/*
 * Checks the reading of text files field by field and the writing of lines. The tests write exact
 * bytes to a file in a scratch directory and open it in binary, so that no line break is
 * translated before the scanner sees it. Fields are then read through one scan whose place and
 * line number carry over from call to call, which makes the order of the calls part of each case.
 * Shortcuts are held against the plain way: the combined read against two single ones, the fast
 * whitespace search against a byte by byte one.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "common/files.h"
#include "common/textfile.h"
#include "tests/support/toolrun.h"

namespace {

// One scanner call and what it should give.
enum class step { number, word, rest };
struct expect {
    step call;
    std::string value;  // the word or text, or the number in decimal; "" with ok false
    // Also false when nothing is left to read, as in the case of blanks alone.
    bool ok = true;
};

// The steps run in order on one scan, each starting where the one before it stopped; what names
// the case in a failure message.
struct scancase {
    const char *what;
    std::string text;
    std::vector<expect> steps;
};

// Compares the text as well as the result after each step, so a word or rest that fails must leave
// its string empty to match "". The directory is declared before the stream and so outlives it:
// the file is closed before it is removed.
void runscan(const scancase &c)
{
    scratchdir dir;
    putfile(dir / "text", c.text);
    fileptr stream = openfile((dir / "text").string(), "rb");
    textscan scan = opentextscan(stream.get());
    for (const auto &e : c.steps) {
        std::string got;
        bool ok = false;
        if (e.call == step::number) {
            std::uint32_t n = 0;
            // Every failure looks the same here; the numbers test tells the kinds apart.
            ok = scannumber(scan, n) == scanned::ok;
            got = ok ? std::to_string(n) : "";
        } else if (e.call == step::word) {
            ok = appendword(scan, got);
        } else {
            ok = appendrestofline(scan, got);
        }
        EXPECT_EQ(ok, e.ok) << c.what;
        EXPECT_EQ(got, e.value) << c.what;
    }
}

TEST(textfile, scannerfollowsthelinerules)
{
    // Just one CR before the LF belongs to the line break: "a\rb\r\r\n" gives "a\rb\r". A rest
    // with nothing but blanks before the line break is not given as empty but taken from the next
    // line, so "1 \r\nnext line" gives "next line".
    const scancase cases[] = {
        {"CR LF and LF lines read alike", "2\r\n7 a b \r\n9 c\n",
         {{step::number, "2"}, {step::number, "7"}, {step::rest, "a b "}, {step::number, "9"}, {step::rest, "c"}}},
        {"blank lines and tabs before fields are skipped", "\r\n\n\t 5\t\t x\r\n",
         {{step::number, "5"}, {step::rest, "x"}}},
        {"a last line with no line break", "1 abc", {{step::number, "1"}, {step::rest, "abc"}}},
        {"a lone CR stays in the text", "1 a\rb\r\r\n", {{step::number, "1"}, {step::rest, "a\rb\r"}}},
        {"0x1A and high bytes are ordinary", "1 \x1A\xE9\xA0", {{step::number, "1"}, {step::rest, "\x1A\xE9\xA0"}}},
        {"an empty rest takes the next line", "1 \r\nnext line\r\n", {{step::number, "1"}, {step::rest, "next line"}}},
        {"words end at whitespace", "key\x0Bvalue here", {{step::word, "key"}, {step::rest, "value here"}}},
        {"nothing left", " \r\n\t", {{step::rest, "", false}}},
    };
    for (const auto &c : cases)
        runscan(c);
}

// Fields that straddle the scanner's block of 64 KiB read as any other.
TEST(textfile, fieldsacrossblocks)
{
    // The blanks push the field onto the boundary at 65536. With 65530 of them the number has six
    // digits in the first block and three in the second; with 65535, one and eight.
    for (std::size_t before : {65530u, 65533u, 65535u}) {
        std::string lead(before, ' ');
        runscan({"a number across the block", lead + "123456789 k\r\n",
                 {{step::number, "123456789"}, {step::word, "k"}}});
        runscan({"a word across the block", lead + "keyword rest of it\r\n",
                 {{step::word, "keyword"}, {step::rest, "rest of it"}}});
    }
    // The CR last in the block, and then the CR and LF both in it.
    for (std::size_t before : {65531u, 65530u})
        runscan({"a line break across the block", std::string(before, ' ') + "k ab\r\nnext\r\n",
                 {{step::word, "k"}, {step::rest, "ab"}, {step::word, "next"}}});
}

// A key and value taken from the buffer at once read as the two calls read
// them, the scan left in the same place on the same line, or are not taken
// there at all: on lines of every shape and across the block's end.
TEST(textfile, wordandrestreadastwocalls)
{
    // The 9 on a following line shows a scan that went too far or stopped short. In "k\r\nv\r\n9"
    // the rest after k is empty, so both ways must give v from the next line.
    std::vector<std::string> texts = {
        "k v\r\n9", "k v w \r\n9", " \tk\x0B v\n9", "k v\r\r\n9", "k v\rx\n9", "k\r\nv\r\n9",
        "k \r\n v\r\n9", "\r\nk v\r\n9", "k v", "k", "  \r\n", "k\x1Av\x01 \xE9\x01\r\n9", "k  \r\n",
    };
    // With 65520 blanks the whole text fits in the first block. 65530 splits the value, 65532 ends
    // the block on the space, 65533 ends it right after the key, and the last two split the key.
    for (std::size_t before : {65520u, 65530u, 65532u, 65533u, 65534u, 65535u})
        texts.push_back(std::string(before, ' ') + "key value\r\n9");
    for (const std::string &text : texts) {
        scratchdir dir;
        putfile(dir / "text", text);
        fileptr onestream = openfile((dir / "text").string(), "rb");
        // A stream of its own for each scan, as reading through one would move the other's file
        // position.
        fileptr twostream = openfile((dir / "text").string(), "rb");
        textscan one = opentextscan(onestream.get()), two = opentextscan(twostream.get());
        std::string oneword, onerest, twoword, tworest;
        std::string_view word, rest;
        // Either answer is accepted: this test does not say which texts must be taken at once,
        // only that the outcome is the same.
        bool oneok = takewordandrest(one, word, rest);
        if (oneok) {
            oneword = word;
            onerest = rest;
        } else {
            // A refusal must have consumed nothing, not even leading blanks, or the two calls that
            // follow would start in the wrong place.
            EXPECT_EQ(scanplace(one), 0u) << text;
            oneok = appendword(one, oneword) && appendrestofline(one, onerest);
        }
        bool twook = appendword(two, twoword) && appendrestofline(two, tworest);
        EXPECT_EQ(oneok, twook) << text;
        EXPECT_EQ(oneword, twoword) << text;
        EXPECT_EQ(onerest, tworest) << text;
        // The line counts must agree too, even where both ways fail, since a caller may go on from
        // there or name the line in a message.
        EXPECT_EQ(one.line, two.line) << text;
        EXPECT_EQ(one.fieldline, two.fieldline) << text;
        EXPECT_EQ(scanplace(one), scanplace(two)) << text;
    }
}

// Eight bytes at a time, findwhite finds what a look at each byte finds:
// every byte value at every place in and after the first words.
TEST(textfile, findwhitelooksateverybyte)
{
    for (int value = 0; value < 256; ++value) {
        // 19 bytes are two whole groups of eight and a tail of three, so each value is tried in
        // both groups and in the bytes left over. For a value that is not whitespace both searches
        // must give the end, 19.
        for (std::size_t at = 0; at < 19; ++at) {
            std::string text(19, 'a');
            text[at] = static_cast<char>(value);
            const char *begin = text.data();
            const char *end = begin + text.size();
            ASSERT_EQ(findwhite(begin, end) - begin, std::find_if(begin, end, iswhite) - begin)
                << "byte " << value << " at " << at;
        }
    }
    // A byte below '!' that is not whitespace ends the fast part only.
    std::string text = std::string(9, 'k') + "\x01" + std::string(9, 'k') + "\t";
    // The 0x01 at place 9 lies in the second group of eight and must not be taken for the end of
    // the word; the tab is at 9 + 1 + 9 = 19.
    EXPECT_EQ(findwhite(text.data(), text.data() + text.size()) - text.data(), 19);
}

TEST(textfile, numbers)
{
    // 4294967295 is the largest value 32 bits hold, and one more is too large. A stray character
    // outweighs the overflow: "4294967296x" is no number rather than too large a one. Blanks alone
    // count as the end of the text, not as a bad number.
    struct numbercase {
        std::string text;
        scanned want;
        std::uint32_t value;
    } cases[] = {
        {"0", scanned::ok, 0},
        {"  4294967295 ", scanned::ok, 4294967295u},
        {"4294967296", scanned::toolarge, 0},
        {"99999999999999999999999", scanned::toolarge, 0},
        {"-1", scanned::nonumber, 0},
        {"x1", scanned::nonumber, 0},
        {"12abc", scanned::nonumber, 0},
        {"0x1A2B", scanned::nonumber, 0},
        {"4294967296x", scanned::nonumber, 0},
        {"7\t", scanned::ok, 7},
        {"\r\n  ", scanned::end, 0},
        {"", scanned::end, 0},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "text", c.text);
        fileptr stream = openfile((dir / "text").string(), "rb");
        textscan scan = opentextscan(stream.get());
        std::uint32_t value = 0;
        EXPECT_EQ(scannumber(scan, value), c.want) << c.text;
        // On a failure the value is not checked, so the zeros in those cases promise nothing.
        if (c.want == scanned::ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(textfile, linecountfollowslinefeeds)
{
    scratchdir dir;
    putfile(dir / "text", "1\r\n\r\n\nx");
    fileptr stream = openfile((dir / "text").string(), "rb");
    textscan scan = opentextscan(stream.get());
    std::uint32_t n = 0;
    scannumber(scan, n);
    // Still 1: the line break after the number is not counted until a later call reads past it.
    EXPECT_EQ(scan.line, 1u);
    EXPECT_EQ(scannumber(scan, n), scanned::nonumber);
    EXPECT_EQ(scan.line, 4u);
}

// A byte order mark counts only as the file's first bytes; the line numbers
// of messages stay those an editor shows.
TEST(textfile, byteordermarks)
{
    // The literals are split after a mark because a hex escape takes in every hex digit that
    // follows: "\xBF2" would be one escape. The UTF-16 texts give their length, 8, since they hold
    // zero bytes at which a plain C string would end.
    struct markcase {
        const char *what;
        std::string text;
        std::string problem;  // what scanentries gives for the path "T"; "" when the file reads
        std::vector<std::string> rests;
    } cases[] = {
        {"UTF-8 mark skipped", "\xEF\xBB\xBF" "2\r\n1 a\r\n2 b\r\n", "", {"a", "b"}},
        {"UTF-8 mark and a bad second line", "\xEF\xBB\xBF" "1\r\nx\r\n", "line 2 of T does not start with a tag", {}},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "T holds no entry count", {}},
        {"UTF-8 mark cut short", "\xEF\xBB" "1\r\n", "T holds no entry count", {}},
        {"UTF-8 mark after a blank line", "\r\n\xEF\xBB\xBF" "1\r\n1 a\r\n", "T holds no entry count", {}},
        {"two UTF-8 marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "0\r\n", "T holds no entry count", {}},
        {"UTF-16 little-endian", std::string("\xFF\xFE" "0\0\r\0\n\0", 8), "T is saved as UTF-16: save it as ANSI or UTF-8", {}},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0" "0\0\r\0\n", 8), "T is saved as UTF-16: save it as ANSI or UTF-8", {}},
        {"UTF-16 mark alone", "\xFF\xFE", "T is saved as UTF-16: save it as ANSI or UTF-8", {}},
        {"a single 0xFF", "\xFF", "T holds no entry count", {}},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "text", c.text);
        fileptr stream = openfile((dir / "text").string(), "rb");
        std::vector<std::string> rests;
        // The function is called for each entry with the scan just past the tag, and reads the
        // rest itself; nullptr means the entry was read. A count of 2 thus gives the two rests "a"
        // and "b".
        std::string problem = problemline(scanentries(stream.get(), [&](textscan &scan, std::uint32_t) -> const char * {
            std::string rest;
            if (!appendrestofline(scan, rest))
                return "no rest";
            rests.push_back(rest);
            return nullptr;
        }), "T");
        EXPECT_EQ(problem, c.problem) << c.what;
        // Empty for the failing cases: each of them must be refused before an entry reaches the
        // function.
        EXPECT_EQ(rests, c.rests) << c.what;
    }
}

TEST(textfile, writelineendswithcrlf)
{
    scratchdir dir;
    {
        // The inner block closes the stream, and so writes out its buffer, before the file is read
        // back. Binary mode leaves the line ends exactly as writeline makes them, on Windows too.
        fileptr stream = openfile((dir / "out").string(), "wb");
        writeline(stream.get(), "7 a\x1A");
        // An empty line still gets its CR LF, which is the second pair expected below.
        writeline(stream.get(), "");
    }
    EXPECT_EQ(getfile(dir / "out"), "7 a\x1A\r\n\r\n");
}

}  // namespace
