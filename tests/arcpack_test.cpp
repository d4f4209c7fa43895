#include <gtest/gtest.h>

#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "archive/listfile.h"
#include "tests/archive_fixtures.h"
#include "tests/reasons.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

const std::string prompt = "output filename (without .meg): ";
const std::string listname = "!!!LIST!!!.TXT";

std::string sep() { return std::string(1, std::filesystem::path::preferred_separator == '\\' ? '\\' : '/'); }

// A directory BASE holding the list file and the given entry files.
void makedirectory(const scratchdir &dir, const std::string &base, const std::string &list,
                   const std::vector<std::pair<std::string, std::string>> &files)
{
    std::filesystem::create_directory(dir / base);
    putfile(dir / base / listname, list);
    for (const auto &f : files)
        putfile(dir / base / f.first, f.second);
}

TEST(arcpack, layout)
{
    scratchdir dir;
    makedirectory(dir, "p", "2\r\n5 ab%cd\r\n6 efg%hij\r\n", {{"ab%cd", "0123456789"}, {"efg%hij", "xyz"}});
    EXPECT_EQ(runtool("arcpack", dir.path, "p\n"),
              prompt + "writing: p" + sep() + "ab%cd\nwriting: p" + sep() + "efg%hij\n");
    // Names of 5 and 7 bytes: the records start at 24, the bodies at 64 and 74.
    EXPECT_EQ(getfile(dir / "p.meg"), le32(2) + le32(2) + le16(5) + "ab\\cd" + le16(7) + "efg\\hij" +
                                          le32(5) + le32(0) + le32(10) + le32(64) + le32(0) +
                                          le32(6) + le32(1) + le32(3) + le32(74) + le32(1) + "0123456789xyz");
}

TEST(arcpack, zeroentries)
{
    scratchdir dir;
    makedirectory(dir, "z", "0\n", {});
    EXPECT_EQ(runtool("arcpack", dir.path, "z"), prompt);
    EXPECT_EQ(getfile(dir / "z.meg"), std::string(8, '\0'));
}

// Blank lines, tabs, LF-only lines, blanks inside a name and, but on
// Windows, after it, a repeated name, an empty file and lines past the count,
// ignored, one of them an entry line, which is said.
TEST(arcpack, readsthelistfileasitsrulessay)
{
    // Windows file names cannot hold control bytes such as 0x1A, and a blank
    // at the end is refused (failuresleavethearchiveasitwas).
#ifdef _WIN32
    const std::string odd = "\xE9", oddshown = odd, words = "two words";
#else
    const std::string odd = "\xE9\x1A", oddshown = "\xE9?";  // the console gets no control byte
    const std::string words = "two words ";
#endif
    scratchdir dir;
    makedirectory(dir, "r", "\r\n 4 \n\n7 \t  " + words + "\r\n\r\n8 empty\n9 " + words + "\r\n10 " + odd + "%",
                  {{words, "TW"}, {"empty", ""}, {odd + "%", "!"}, {"ignored", "no"}});
    putfile(dir / "r" / listname, getfile(dir / "r" / listname) + "\r\n11 ignored\r\n");
    EXPECT_EQ(runtool("arcpack", dir.path, "r\n"),
              prompt + "writing: r" + sep() + words + "\nwriting: r" + sep() + "empty\nwriting: r" + sep() + words +
                  "\nwriting: r" + sep() + oddshown + "%\n" + "r" + sep() + listname +
                  " holds 1 more line after its 4 entries that looks like an entry: raise the count to include it\n");
    EXPECT_EQ(getfile(dir / "r.meg"),
              megbytes({{7, words, "TW"}, {8, "empty", ""}, {9, words, "TW"}, {10, odd + "\\", "!"}}));
}

// Every failure is one line, and BASE.meg is left exactly as it was, with no
// temporary file beside it.
TEST(arcpack, failuresleavethearchiveasitwas)
{
    const std::string listpath = "f" + sep() + listname;
    struct failure {
        const char *what;
        std::string list;  // "" for no list file at all
        std::string said;  // the lines before the failure, after the prompt
        std::string line;
    } cases[] = {
        {"no list file", "", "", "cannot open " + listpath + nosuchfile()},
        {"empty list file", "\r\n", "", listpath + " holds no entry count"},
        {"first line is no number", "two\r\n1 a\r\n", "", listpath + " holds no entry count"},
        {"negative count", "-1\r\n", "", listpath + " holds no entry count"},
        {"fewer lines than the count", "3\r\n1 a\r\n2 a\r\n", "", listpath + " ends after 2 of its 3 entry lines"},
        {"a line without a tag", "2\r\n1 a\r\n\r\nname only\r\n", "", "line 4 of " + listpath + " does not start with a tag"},
        {"a tag above 32 bits", "1\r\n4294967296 a\r\n", "", "line 2 of " + listpath + " holds a tag above 4294967295"},
        {"a tag run into the name", "2\r\n1 a\r\n12abc name\r\n", "", "line 3 of " + listpath + " does not start with a tag"},
        {"a tag in hexadecimal", "1\r\n0x1A2B a\r\n", "", "line 2 of " + listpath + " does not start with a tag"},
        {"a tag and no name", "1\r\n5   \r\n", "", "line 2 of " + listpath + " holds a tag but no name"},
        {"a missing entry file", "2\r\n1 a\r\n2 missing\r\n", "writing: f" + sep() + "a\n",
         "cannot open f" + sep() + "missing" + nosuchfile()},
        {"a name with a slash", "2\r\n1 a\r\n2 ../f.meg\r\n", "", "refused entry 1 \"../f.meg\": the name would leave the directory"},
        {"a name with a backslash", "1\r\n1 ..\\x\r\n", "", "refused entry 0 \"..\\x\": the name would leave the directory"},
        {"a name with a colon", "1\r\n1 c:x\r\n", "", "refused entry 0 \"c:x\": the name would leave the directory"},
        {"a lone CR", "1\r\n1 a\rb\r\n", "", "refused entry 0 \"a?b\": the name holds a line break"},
        {"a dot", "1\r\n1 .\r\n", "", "refused entry 0 \".\": the name is a directory"},
        {"two dots", "1\r\n1 ..\r\n", "", "refused entry 0 \"..\": the name is a directory"},
        // The extractor would refuse these names, so the packer does not write them.
        {"the list file's name", "2\r\n1 a\r\n2 !!!LIST!!!.TXT\r\n", "",
         "refused entry 1 \"!!!LIST!!!.TXT\": the name is the list file's"},
        {"the list file's name in another case", "1\r\n1 !!!list!!!.txt\r\n", "",
         "refused entry 0 \"!!!list!!!.txt\": the name is the list file's"},
        {"the list file's name with dots and blanks after it", "1\r\n1 !!!List!!!.Txt. .\r\n", "",
         "refused entry 0 \"!!!List!!!.Txt. .\": the name is the list file's"},
        {"a name longer than a file name may be", "1\r\n1 " + std::string(256, 'L') + "\r\n", "",
         "refused entry 0 \"" + std::string(200, 'L') + "... (256 bytes)\": the name is longer than a file name may be"},
#ifdef _WIN32
        {"the console's input", "1\r\n1 CONIN$\r\n", "", "refused entry 0 \"CONIN$\": the name is a device"},
        {"a byte Windows does not allow", "1\r\n1 a|b\r\n", "",
         "refused entry 0 \"a|b\": the name holds a byte Windows does not allow in a file name"},
        // Windows would open a for these and store its body under the other name.
        {"a name ending in a dot", "2\r\n1 a\r\n2 a.\r\n", "",
         "refused entry 1 \"a.\": the name ends in a dot or a blank, which Windows drops"},
        {"a name ending in a blank", "1\r\n1 a \r\n", "",
         "refused entry 0 \"a \": the name ends in a dot or a blank, which Windows drops"},
        {"a name ending in dots and blanks", "1\r\n1 A. .\r\n", "",
         "refused entry 0 \"A. .\": the name ends in a dot or a blank, which Windows drops"},
#endif
    };
    for (const auto &c : cases) {
        scratchdir dir;
        std::filesystem::create_directory(dir / "f");
        if (!c.list.empty())
            putfile(dir / "f" / listname, c.list);
        putfile(dir / "f" / "a", "A");
        putfile(dir / "f.meg", "the user's archive");
        EXPECT_EQ(runtool("arcpack", dir.path, "f\n"), prompt + c.said + c.line + "\n") << c.what;
        EXPECT_EQ(getfile(dir / "f.meg"), "the user's archive") << c.what;
        EXPECT_EQ(listdir(dir.path), "f\nf.meg\n") << c.what;
    }
}

// Only a regular file, or a link to one, is packed: anything else is
// refused before it is read, without waiting on it, and BASE.meg stays as
// it was.
TEST(arcpack, readsonlyregularfiles)
{
    const std::string shown = "f" + sep() + "x";
    struct placed {
        const char *what;
        std::function<void(const fs::path &x)> make;  // puts something at BASE/x
        std::string said;                              // after the prompt; "" when x is packed
    } cases[] = {
#ifndef _WIN32
        // Links and FIFOs cannot be made from a program under Wine.
        {"a link to a file outside", [](const fs::path &x) { fs::create_symlink("../outside", x); }, ""},
        {"a FIFO", [](const fs::path &x) { ASSERT_EQ(mkfifo(x.c_str(), 0666), 0); }, shown + " is not a regular file\n"},
        {"a link to an endless device", [](const fs::path &x) { fs::create_symlink("/dev/zero", x); },
         shown + " is not a regular file\n"},
        {"a link to a directory", [](const fs::path &x) { fs::create_symlink(".", x); }, shown + " is not a regular file\n"},
        {"a link to nothing", [](const fs::path &x) { fs::create_symlink("../nothing", x); }, "cannot open " + shown + nosuchfile() + "\n"},
#endif
        {"a directory", [](const fs::path &x) { fs::create_directory(x); }, shown + " is not a regular file\n"},
        // Sparse: refused by its size before a byte of it is copied.
        {"a file larger than an entry can hold",
         [](const fs::path &x) {
             putfile(x, "");
             fs::resize_file(x, 0x100000000);
         },
         "writing: " + shown + "\n" + shown + " is larger than the 4294967295 bytes an entry can hold\n"},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "outside", "out");
        makedirectory(dir, "f", "1\r\n7 x\r\n", {});
        c.make(dir / "f" / "x");
        putfile(dir / "f.meg", "the user's archive");
        EXPECT_EQ(runtool("arcpack", dir.path, "f\n"), prompt + (c.said.empty() ? "writing: " + shown + "\n" : c.said))
            << c.what;
        EXPECT_EQ(getfile(dir / "f.meg"), c.said.empty() ? megbytes({{7, "x", "out"}}) : "the user's archive") << c.what;
        EXPECT_EQ(listdir(dir.path), "f\nf.meg\noutside\n") << c.what;
    }
}

#ifndef _WIN32
// A file that holds more or fewer bytes than its size says (as one that
// grew or shrank after it was opened would) gives a body of what it held,
// read to its end, and a record of that size. The system's own files show
// both: /proc's say 0 bytes, /sys's a page.
TEST(arcpack, abodyiswhatthefileheldtoitsend)
{
    for (const char *shown : {"/proc/version", "/sys/devices/system/cpu/online"}) {
        SCOPED_TRACE(shown);
        std::error_code error;
        if (!fs::is_regular_file(shown, error))
            continue;
        const std::string held = getfile(shown);
        ASSERT_FALSE(held.empty());
        ASSERT_NE(fs::file_size(shown), held.size());
        scratchdir dir;
        makedirectory(dir, "f", "2\r\n7 x\r\n8 y\r\n", {{"y", "after"}});
        fs::create_symlink(shown, dir / "f" / "x");
        runtool("arcpack", dir.path, "f\n");
        EXPECT_EQ(getfile(dir / "f.meg"), megbytes({{7, "x", held}, {8, "y", "after"}}));
    }
}
#endif

// A list of more entries than one window holds, led by a UTF-8 mark and with
// blank lines and an entry line past its count: the archive and the lines
// are those of the list read whole.
TEST(arcpack, packsalistofseveralwindows)
{
    const std::uint32_t count = 2 * windowentries + 3;
    const std::string names[] = {"a", "bb%b", "c c"};
    std::string list = "\xEF\xBB\xBF" + std::to_string(count) + "\r\n";
    std::string said = prompt;
    std::vector<megentry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string &name = names[i % 3];
        list += std::to_string(i * 7) + (i % 1000 == 0 ? "\r\n\n " : " ") + name + "\r\n";
        said += "writing: w" + sep() + name + "\n";
        entries.push_back({i * 7, i % 3 == 1 ? "bb\\b" : name, std::string(i % 3, 'x')});
    }
    scratchdir dir;
    makedirectory(dir, "w", list + "1 past the count\r\n", {{"a", ""}, {"bb%b", "x"}, {"c c", "xx"}});
    EXPECT_EQ(runtool("arcpack", dir.path, "w\n"),
              said + "w" + sep() + listname +
                  " holds 1 more line after its " + std::to_string(count) +
                  " entries that looks like an entry: raise the count to include it\n");
    EXPECT_EQ(getfile(dir / "w.meg"), megbytes(entries));
}

// The later passes over a list file read it a window at a time and refuse
// it where it no longer reads as the first pass read it.
TEST(listfile, alaterpasstellsalistthatchanged)
{
    const std::uint32_t count = windowentries + 2;
    auto listwith = [&](std::uint32_t changed, const std::string &line) {
        std::string list = std::to_string(count) + "\r\n";
        for (std::uint32_t i = 0; i < count; ++i)
            list += i == changed ? line : std::to_string(i) + " name" + std::to_string(i) + "\r\n";
        return list;
    };
    const std::string original = listwith(count, "");
    listcheck check;
    {
        fileptr list = bytestream(original);
        ASSERT_TRUE(list);
        problem found = checklist(list.get(), check);
        ASSERT_FALSE(found) << found.detail;
    }
    EXPECT_EQ(check.count, count);
    EXPECT_EQ(check.windows.size(), 2u);
    struct edit {
        const char *what;
        std::string list;
        bool same;
    } edits[] = {
        {"unchanged", original, true},
        {"a line past the count added", original + "9 more\r\n", true},
        {"a name of the same length", listwith(3, "3 nameX\r\n"), false},
        {"a tag", listwith(count - 1, std::to_string(count) + " name" + std::to_string(count - 1) + "\r\n"), false},
        {"a blank added", listwith(count - 1, std::to_string(count - 1) + "  name" + std::to_string(count - 1) + "\r\n"), false},
        {"the last line gone", original.substr(0, original.rfind("\r\n", original.size() - 3) + 2), false},
        {"the count", std::to_string(count + 1) + original.substr(original.find("\r\n")), false},
        {"a mark put first", "\xEF\xBB\xBF" + original, false},
    };
    for (const edit &e : edits) {
        SCOPED_TRACE(e.what);
        fileptr list = bytestream(e.list);
        ASSERT_TRUE(list);
        listpass pass;
        heldentries window;
        bool same = beginlistpass(list.get(), check, pass);
        std::uint32_t read = 0;
        while (same && pass.read < count) {
            same = nextlistwindow(pass, window);
            entryreader reader = readentries(window);
            for (std::uint32_t i = 0; same && i < window.count; ++i, ++read) {
                std::uint32_t tag = 0;
                std::string_view name;
                nextentry(reader, tag, name);
                EXPECT_EQ(tag, read);
                EXPECT_EQ(name, "name" + std::to_string(read));
            }
        }
        EXPECT_EQ(same, e.same);
        if (e.same) {
            EXPECT_EQ(read, count);
        }
    }
}

}  // namespace
