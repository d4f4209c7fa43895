#include <gtest/gtest.h>

#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "archive/arcunpack/arcunpack.h"
#include "tests/archive_fixtures.h"
#include "tests/reasons.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

// Input is not echoed into the captured output, so whatever the tool prints next follows this text
// on the same line.
const std::string prompt = "input filename (without .meg): ";
// The leading exclamation marks sort before letters, which is why this name heads the expected
// directory listings.
const std::string listname = "!!!LIST!!!.TXT";

// The plain successful run. The names carry a backslash, a byte above 0x7F, blanks and a percent
// sign followed by digits; only the backslash changes, to a percent sign, so a stored path becomes
// one flat file name. The largest 32-bit number must come back as 4294967295, not as a negative
// one.
TEST(arcunpack, extractsentriesandthelistfile)
{
    scratchdir dir;
    // The second body holds CR LF and 0x1A, bytes that a Windows text-mode stream would alter or
    // take for the end of the file, so it shows that bodies are handled as binary. The third entry
    // has no body and must still give a file.
    putfile(dir / "game.meg", megbytes({{7, "data\\maps\\one.bin", everybyte()},
                                        {4294967295u, "\xE9t\xE9 %50.txt", "hi\r\n\x1A"},
                                        {0, "empty", ""}}));
    // Blanks and line ends before the word are skipped and the word stops at the next blank: this
    // input selects game.meg, and "other" has no effect.
    EXPECT_EQ(runtool("arcunpack", dir.path, "  \r\n game other\n"),
              prompt + "number of files: 3\n"
                       "extracting: data%maps%one.bin\n"
                       "extracting: \xE9t\xE9 %50.txt\n"
                       "extracting: empty\n");
    // The list file starts with the entry count, then has one line per entry: its number, a blank
    // and the name as used on disk. Lines end in CR LF on every platform.
    EXPECT_EQ(getfile(dir / "game" / listname),
              "3\r\n7 data%maps%one.bin\r\n4294967295 \xE9t\xE9 %50.txt\r\n0 empty\r\n");
    EXPECT_EQ(getfile(dir / "game" / "data%maps%one.bin"), everybyte());
    EXPECT_EQ(getfile(dir / "game" / "\xE9t\xE9 %50.txt"), "hi\r\n\x1A");
    EXPECT_EQ(listdir(dir / "game"), "!!!LIST!!!.TXT\ndata%maps%one.bin\nempty\n\xE9t\xE9 %50.txt\n");
    EXPECT_EQ(getfile(dir / "game" / "empty"), "");
}

// The output directory is made before the archive is opened, so a mistyped name leaves an empty
// directory behind. The first listing proves that the directory exists, the second that not even a
// list file was put into it.
TEST(arcunpack, missingarchive)
{
    scratchdir dir;
    EXPECT_EQ(runtool("arcunpack", dir.path, "gone\n"), prompt + "FILE NOT FOUND\ngone.meg" + nosuchfile() + "\n");
    EXPECT_EQ(listdir(dir.path), "gone\n");
    EXPECT_EQ(listdir(dir / "gone"), "");
}

TEST(arcunpack, zeroentries)
{
    scratchdir dir;
    // Eight zero bytes are a complete header with a count of 0 and nothing after it.
    putfile(dir / "z.meg", std::string(8, '\0'));
    // The input has no line end here: the end of input finishes the word just as well.
    EXPECT_EQ(runtool("arcunpack", dir.path, "z"), prompt + "number of files: 0\n");
    EXPECT_EQ(listdir(dir / "z"), "!!!LIST!!!.TXT\n");
    EXPECT_EQ(getfile(dir / "z" / listname), "0\r\n");
}

// Records that pick names out of order or share one, with header, index and
// start fields that disagree with the layout: bodies are still read on in
// record order and each lands under the name its record selects.
TEST(arcunpack, followsrecordorderandnameindices)
{
    scratchdir dir;
    // Three names of one byte take 9 bytes after the 8-byte header, so the records start at 17
    // and, at 20 bytes each, the bodies start at 77.
    std::string names = le16(1) + "a" + le16(1) + "b" + le16(1) + "c";
    // Of a record's five fields, the first is the number the list file prints, the third the body
    // size and the fifth the name index counted from 0. The second and fourth hold values that fit
    // nothing in this archive and must have no effect.
    std::string records = le32(10) + le32(99) + le32(3) + le32(0) + le32(2)    // c
                          + le32(11) + le32(98) + le32(2) + le32(0) + le32(0)  // a
                          + le32(12) + le32(97) + le32(1) + le32(7) + le32(2); // c again
    // Sizes 3, 2 and 1 split the bodies into CCC for c, AA for a and Z for c again. The header's
    // second field, 12345, and the bytes after the last body are accepted without a word.
    putfile(dir / "m.meg", le32(3) + le32(12345) + names + records + "CCCAAZ" + "trailing bytes");
    EXPECT_EQ(runtool("arcunpack", dir.path, "m\n"),
              prompt + "number of files: 3\nextracting: c\nextracting: a\nextracting: c\n");
    EXPECT_EQ(getfile(dir / "m" / listname), "3\r\n10 c\r\n11 a\r\n12 c\r\n");
    EXPECT_EQ(getfile(dir / "m" / "a"), "AA");
    // Not "ZCC": the later record's file replaces the earlier one whole.
    EXPECT_EQ(getfile(dir / "m" / "c"), "Z");
    // No record selects b, so it gets no file.
    EXPECT_EQ(listdir(dir / "m"), "!!!LIST!!!.TXT\na\nc\n");
}

// Entries n0, n1 and on, tagged and filled with their numbers.
std::vector<megentry> numberedentries(std::uint32_t count)
{
    std::vector<megentry> entries;
    for (std::uint32_t i = 0; i < count; ++i)
        entries.push_back({i, "n" + std::to_string(i), std::to_string(i)});
    return entries;
}

// Names over several of the blocks that are read again with the records,
// in name order, and with two records across a block's end that trade
// names: each entry lands under its name, its line in record order.
TEST(arcunpack, unpacksnamesoverseveralblocksinanyorder)
{
    const std::uint32_t count = 9000;
    for (bool traded : {false, true}) {
        SCOPED_TRACE(traded ? "traded" : "in order");
        const std::vector<megentry> entries = numberedentries(count);
        std::string bytes = megbytes(entries);
        std::size_t records = 8 + 2 * count;
        for (const megentry &e : entries)
            records += e.storedname.size();
        auto nameof = [&](std::uint32_t i) { return traded && (i == 4095 || i == 4096) ? 8191 - i : i; };
        for (std::uint32_t i : {4095u, 4096u})
            bytes.replace(records + 20 * i + 16, 4, le32(nameof(i)));
        scratchdir dir;
        putfile(dir / "s.meg", bytes);
        std::string said = prompt + "number of files: 9000\n", list = "9000\r\n";
        for (std::uint32_t i = 0; i < count; ++i) {
            said += "extracting: n" + std::to_string(nameof(i)) + "\n";
            list += std::to_string(i) + " n" + std::to_string(nameof(i)) + "\r\n";
        }
        EXPECT_EQ(runtool("arcunpack", dir.path, "s\n"), said);
        EXPECT_EQ(getfile(dir / "s" / listname), list);
        for (std::uint32_t i : {0u, 4095u, 4096u, 8999u})
            EXPECT_EQ(getfile(dir / "s" / ("n" + std::to_string(nameof(i)))), std::to_string(i)) << i;
    }
}

// What the archive is written over with as its first entry is said, once
// its list file is written, and the problem lines of the run.
std::filesystem::path changedpath;
std::string changedbytes;
std::string problemssaid;

void changearchive(const std::string &)
{
    if (!changedbytes.empty())
        putfile(changedpath, changedbytes);  // the same file, written over
    changedbytes.clear();
}

void sayproblem(const std::string &line) { problemssaid += line + "\n"; }

// A name in a later block of names changed after the archive was read:
// the entries stop at that block, as an archive that cannot be read again.
TEST(arcunpack, stopswhereanamechangedsincethearchivewasread)
{
#ifdef _WIN32
    GTEST_SKIP() << "names can alias here, so every name is held before the first body";
#endif
    const std::vector<megentry> entries = numberedentries(9000);
    const std::string bytes = megbytes(entries);
    std::string list = "9000\r\n";
    for (std::uint32_t i = 0; i < 9000; ++i)
        list += std::to_string(i) + " n" + std::to_string(i) + "\r\n";
    scratchdir dir;
    changedpath = dir / "c.meg";
    putfile(changedpath, bytes);
    changedbytes = bytes;
    std::size_t at = 8;  // name 5000's first byte
    for (std::uint32_t i = 0; i <= 5000; ++i)
        at += 2 + (i < 5000 ? entries[i].storedname.size() : 0);
    ASSERT_EQ(changedbytes.substr(at, 5), "n5000");
    changedbytes[at + 1] = 'x';
    problemssaid.clear();
    report out;
    out.entry = changearchive;
    out.problem = sayproblem;
    EXPECT_EQ(unpackarchive(changedpath.string(), (dir / "c").string(), out), outcome::failed);
    EXPECT_EQ(problemssaid, "cannot read " + changedpath.string() + "\n");
    EXPECT_EQ(getfile(dir / "c" / listname), list);
    EXPECT_EQ(getfile(dir / "c" / "n4095"), "4095");
    EXPECT_FALSE(std::filesystem::exists(dir / "c" / "n4096"));
    EXPECT_FALSE(std::filesystem::exists(dir / "c" / "nx000"));
}

TEST(arcunpack, overwritesitsownfilesonly)
{
    scratchdir dir;
    putfile(dir / "w.meg", megbytes({{1, "x", "new"}}));
    std::filesystem::create_directory(dir / "w");
    // Longer than the new body, so leftover bytes would show if the old file were only written
    // over from its start.
    putfile(dir / "w" / "x", "old and longer");
    putfile(dir / "w" / "mine", "keep");
    putfile(dir / "w" / listname, "an older list\r\n");
    runtool("arcunpack", dir.path, "w\n");
    EXPECT_EQ(getfile(dir / "w" / "x"), "new");
    EXPECT_EQ(getfile(dir / "w" / "mine"), "keep");
    EXPECT_EQ(getfile(dir / "w" / listname), "1\r\n1 x\r\n");
}

#ifndef _WIN32
// The list file goes in by name (a temporary file renamed into its place),
// so a link where it goes is replaced, not written through.
TEST(arcunpack, thelistfilereplacesalinkinitsplace)
{
    scratchdir dir;
    putfile(dir / "outside", "keep");
    fs::create_directory(dir / "l");
    // The target is resolved from the link's own directory, so it leads to the file "outside" next
    // to l.
    fs::create_symlink("../outside", dir / "l" / listname);
    putfile(dir / "l.meg", megbytes({{1, "x", "body"}}));
    runtool("arcunpack", dir.path, "l\n");
    EXPECT_EQ(getfile(dir / "outside"), "keep");
    // symlink_status looks at the link itself; status would follow it and report a regular file
    // even if the link were still there.
    EXPECT_EQ(fs::symlink_status(dir / "l" / listname).type(), fs::file_type::regular);
    EXPECT_EQ(getfile(dir / "l" / listname), "1\r\n1 x\r\n");
}
#endif

// Names that must not become a file in BASE: each is refused with one line,
// its body is read past, the entries around it are extracted, and the list
// file keeps one readable line for it.
TEST(arcunpack, refusesnamesthatleavethedirectoryorthelist)
{
    struct refusal {
        // The name as the archive holds it. The case with a zero byte passes its length, 8,
        // because a string built from the bare literal would end at that byte.
        std::string stored;
        // Line breaks, tabs and zero bytes show as a question mark, so a refusal stays on one
        // line. A name of 256 bytes is cut to its first 200 and its full length is added.
        std::string shown;   // as the refusal line shows it
        std::string listed;  // as the list file carries it
        std::string reason;
    } cases[] = {
        {"../up", "../up", "../up", "the name would leave the directory"},
        {"/abs", "/abs", "/abs", "the name would leave the directory"},
        {"c:x", "c:x", "c:x", "the name would leave the directory"},
        {"", "", "?", "the name is empty"},
        {".", ".", ".", "the name is a directory"},
        {"..", "..", "..", "the name is a directory"},
        {"two\nlines", "two?lines", "two?lines", "the name holds a line break"},
        {"cr\r", "cr?", "cr?", "the name holds a line break"},
        {"in/side", "in/side", "in/side", "the name would leave the directory"},
        {"x:", "x:", "x:", "the name would leave the directory"},
        {std::string("nul\0.txt", 8), "nul?.txt", std::string("nul\0.txt", 8), "the name holds a zero byte"},
        {" lead", " lead", "?lead", "the name starts with whitespace"},
        {" \t", " ?", "??", "the name starts with whitespace"},
        {"!!!LIST!!!.TXT", "!!!LIST!!!.TXT", "!!!LIST!!!.TXT", "the name is the list file's"},
        {"!!!list!!!.txt", "!!!list!!!.txt", "!!!list!!!.txt", "the name is the list file's"},
        {"!!!List!!!.Txt. .", "!!!List!!!.Txt. .", "!!!List!!!.Txt. .", "the name is the list file's"},
        {std::string(256, 'L'), std::string(200, 'L') + "... (256 bytes)", std::string(256, 'L'),
         "the name is longer than a file name may be"},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        std::filesystem::create_directory(dir / "box");
        // The refused body is 8 bytes long and sits between two good ones. If it were not read
        // past, "after" would get the wrong byte instead of "3".
        putfile(dir / "h.meg", megbytes({{1, "before", "1"}, {2, c.stored, "bad body"}, {3, "after", "3"}}));
        // Entries are counted from 0, so the middle one is entry 1. A name refused on its own
        // account gets no "extracting" line.
        EXPECT_EQ(runtool("arcunpack", dir.path, "h\n"),
                  prompt + "number of files: 3\nextracting: before\nrefused entry 1 \"" + c.shown + "\": " + c.reason +
                      "\nextracting: after\n")
            << c.shown;
        // The count stays 3: a refused entry keeps its line in the list file.
        EXPECT_EQ(getfile(dir / "h" / listname), "3\r\n1 before\r\n2 " + c.listed + "\r\n3 after\r\n") << c.shown;
        EXPECT_EQ(getfile(dir / "h" / "after"), "3") << c.shown;
        // A file written through "../up" would turn up in this listing, one level above the output
        // directory.
        EXPECT_EQ(listdir(dir.path), "box\nh\nh.meg\n") << c.shown;
        EXPECT_EQ(listdir(dir / "h"), "!!!LIST!!!.TXT\nafter\nbefore\n") << c.shown;
    }
}

// A hundred refusals are said; the rest are counted in one line at the end.
TEST(arcunpack, saysahundredrefusalsandhowmanymore)
{
    std::vector<megentry> entries;
    std::string said = prompt + "number of files: 151\n";
    // All 150 names hold a slash and are refused. Entries 0 to 99 get a line each; 100 to 149 make
    // up the 50 counted at the end.
    for (std::uint32_t i = 0; i < 150; ++i) {
        entries.push_back({i, "up/" + std::to_string(i), "x"});
        if (i < 100)
            said += "refused entry " + std::to_string(i) + " \"up/" + std::to_string(i) +
                    "\": the name would leave the directory\n";
    }
    // A good entry after the limit shows that extraction goes on when refusals are no longer
    // printed. Its line comes before the closing count.
    entries.push_back({150, "ok", "y"});
    scratchdir dir;
    putfile(dir / "c.meg", megbytes(entries));
    EXPECT_EQ(runtool("arcunpack", dir.path, "c\n"), said + "extracting: ok\n... and 50 more problems with entries\n");
    EXPECT_EQ(getfile(dir / "c" / "ok"), "y");
}

// What lies at an entry's path before the run is replaced by a new regular
// file holding the body: never written through, and nothing outside BASE
// changes. A directory cannot be replaced, and the entry is refused.
TEST(arcunpack, replaceswhatliesinanentrysplace)
{
    struct placed {
        const char *what;
        std::function<void(const fs::path &x)> make;  // puts something at BASE/x
        std::string line;                              // the line after "extracting: x", if any
    } cases[] = {
#ifndef _WIN32
        // Links and FIFOs cannot be made from a program under Wine.
        {"a link to a file outside", [](const fs::path &x) { fs::create_symlink("../outside/file", x); }, ""},
        {"a link to nothing yet", [](const fs::path &x) { fs::create_symlink("../outside/new", x); }, ""},
        {"a link to a directory outside", [](const fs::path &x) { fs::create_symlink("../outside", x); }, ""},
        {"a hard link to a file outside",
         [](const fs::path &x) { fs::create_hard_link(x.parent_path().parent_path() / "outside" / "file", x); }, ""},
        {"a link to a device", [](const fs::path &x) { fs::create_symlink("/dev/null", x); }, ""},
        {"a FIFO", [](const fs::path &x) { ASSERT_EQ(mkfifo(x.c_str(), 0666), 0); }, ""},
        {"a link to the list file", [](const fs::path &x) { fs::create_symlink(listname, x); }, ""},
        {"a link to the entry before", [](const fs::path &x) { fs::create_symlink("before", x); }, ""},
        {"a file no one may write", [](const fs::path &x) { putfile(x, "old"); fs::permissions(x, fs::perms::none); },
         ""},
#endif
        {"an old file", [](const fs::path &x) { putfile(x, "an old and longer body"); }, ""},
        {"a directory",
         [](const fs::path &x) {
             fs::create_directory(x);
             putfile(x / "inside", "kept");
         },
         "refused entry 1 \"x\": a directory is in its place\n"},
    };
    // Also as an archive unpacked again finds it: after an old file, where
    // each name is looked at before any is made; the name after is new.
    for (const auto &c : cases) {
        for (bool again : {false, true}) {
            scratchdir dir;
            std::string what = std::string(c.what) + (again ? ", unpacked again" : "");
            fs::create_directories(dir / "outside");
            putfile(dir / "outside" / "file", "keep");
            fs::create_directory(dir / "h");
            if (again)
                putfile(dir / "h" / "before", "an old body");
            c.make(dir.path / "h" / "x");
            putfile(dir / "h.meg", megbytes({{1, "before", "1"}, {2, "x", "body"}, {3, "after", "3"}}));
            EXPECT_EQ(runtool("arcunpack", dir.path, "h\n"),
                      prompt + "number of files: 3\nextracting: before\nextracting: x\n" + c.line + "extracting: after\n")
                << what;
            EXPECT_EQ(listdir(dir / "outside"), "file\n") << what;
            EXPECT_EQ(getfile(dir / "outside" / "file"), "keep") << what;
            EXPECT_EQ(getfile(dir / "h" / listname), "3\r\n1 before\r\n2 x\r\n3 after\r\n") << what;
            EXPECT_EQ(getfile(dir / "h" / "before"), "1") << what;
            EXPECT_EQ(getfile(dir / "h" / "after"), "3") << what;
            EXPECT_EQ(listdir(dir / "h"), "!!!LIST!!!.TXT\nafter\nbefore\nx\n") << what;
            if (c.line.empty()) {
                EXPECT_EQ(fs::symlink_status(dir / "h" / "x").type(), fs::file_type::regular) << what;
                EXPECT_EQ(getfile(dir / "h" / "x"), "body") << what;
            } else {
                EXPECT_EQ(listdir(dir / "h" / "x"), "inside\n") << what;
                EXPECT_EQ(getfile(dir / "h" / "x" / "inside"), "kept") << what;
            }
        }
    }
}

#ifndef _WIN32
// The archive itself under an entry's name, met as an archive unpacked
// again meets its names, after an old file: told by which file it is, left
// as it is, and the entries around it written.
TEST(arcunpack, unpackedagaintellsthearchiveunderanentrysname)
{
    scratchdir dir;
    std::string archive = megbytes({{1, "before", "1"}, {2, "x", "body"}, {3, "after", "3"}});
    putfile(dir / "h.meg", archive);
    fs::create_directory(dir / "h");
    putfile(dir / "h" / "before", "an old body");
    fs::create_hard_link(dir / "h.meg", dir / "h" / "x");
    EXPECT_EQ(runtool("arcunpack", dir.path, "h\n"),
              prompt + "number of files: 3\nextracting: before\nextracting: x\n"
                       "refused entry 1 \"x\": its file is the archive\nextracting: after\n");
    EXPECT_EQ(getfile(dir / "h" / "x"), archive);
    EXPECT_EQ(getfile(dir / "h" / "before"), "1");
    EXPECT_EQ(getfile(dir / "h" / "after"), "3");
}
#endif

#ifdef _WIN32
TEST(arcunpack, refusesnameswindowsdoesnotallow)
{
    struct refusal {
        std::string name;
        std::string shown;
        std::string reason;
    } cases[] = {
        {"CON", "CON", "the name is a device"},
        {"nul.txt", "nul.txt", "the name is a device"},
        {"Com1", "Com1", "the name is a device"},
        {"lpt9.log", "lpt9.log", "the name is a device"},
        {"aux", "aux", "the name is a device"},
        {"PRN.x.y", "PRN.x.y", "the name is a device"},
        {"CON .txt", "CON .txt", "the name is a device"},
        {"nul. ", "nul. ", "the name is a device"},
        {"CONIN$", "CONIN$", "the name is a device"},
        {"conout$.txt", "conout$.txt", "the name is a device"},
        {"Clock$", "Clock$", "the name is a device"},
        {"COM\xB9", "COM\xB9", "the name is a device"},
        {"a<b", "a<b", "the name holds a byte Windows does not allow in a file name"},
        {"a>b", "a>b", "the name holds a byte Windows does not allow in a file name"},
        {"say \"hi\"", "say \"hi\"", "the name holds a byte Windows does not allow in a file name"},
        {"a|b", "a|b", "the name holds a byte Windows does not allow in a file name"},
        {"why?", "why?", "the name holds a byte Windows does not allow in a file name"},
        {"*.txt", "*.txt", "the name holds a byte Windows does not allow in a file name"},
        {"tab\there", "tab?here", "the name holds a byte Windows does not allow in a file name"},
        {"unit\x1F", "unit?", "the name holds a byte Windows does not allow in a file name"},
        {"...", "...", "the name is a directory"},
        {"a.txt.", "a.txt.", "the name ends in a dot or a blank, which Windows drops"},
        {"a.txt ", "a.txt ", "the name ends in a dot or a blank, which Windows drops"},
        {"ok. .", "ok. .", "the name ends in a dot or a blank, which Windows drops"},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "d.meg", megbytes({{1, c.name, "x"}, {2, "ok", "y"}}));
        EXPECT_EQ(runtool("arcunpack", dir.path, "d\n"),
                  prompt + "number of files: 2\nrefused entry 0 \"" + c.shown + "\": " + c.reason + "\nextracting: ok\n")
            << c.shown;
        EXPECT_EQ(listdir(dir / "d"), "!!!LIST!!!.TXT\nok\n") << c.shown;
    }
}

// The name Windows gives name in an empty directory as its short name, or
// "" where the volume makes no short names.
std::string shortname(const std::string &name)
{
    scratchdir probe;
    // The file has to exist, because Windows looks the short name up on the volume instead of
    // working it out from the text.
    putfile(probe / name, "");
    std::string full = (probe / name).string();
    char got[MAX_PATH];
    // The result is 0 on failure and the needed size when the buffer is too small. Both end as an
    // empty string below, which callers read as "no short name".
    DWORD length = GetShortPathNameA(full.c_str(), got, MAX_PATH);
    std::string shortened = fs::path(std::string(got, length < MAX_PATH ? length : 0)).filename().string();
    // Without a short name Windows hands back the long one, so an equal name counts as none.
    return shortened == name ? std::string() : shortened;
}

// Names that Windows takes for a file this run wrote before: another case,
// the short name. The earlier entry's file holds the later body, with one
// line naming both entries; a name that is the list file's is refused. Two
// records with one name need no line. Dots or blanks at the end are refused
// by the name alone, before anything is written: the earlier body stays.
TEST(arcunpack, tellswhentwonamesareonefileonwindows)
{
    struct alias {
        std::string first;
        std::string second;
        std::string line;
        // False for names refused by their text alone. The list file's short name keeps true,
        // since that clash is noticed only after the "extracting" line.
        bool extracted = true;  // the second name is extracted before its line
    };
    const std::string dropped = "\": the name ends in a dot or a blank, which Windows drops\n";
    std::vector<alias> cases = {
        {"b", "b", ""},
        {"b", "B", "entry 0 \"b\" and entry 1 \"B\" are one file: the later body remains\n"},
        {"b", "b.", "refused entry 1 \"b." + dropped, false},
        {"b", "b  ", "refused entry 1 \"b  " + dropped, false},
        {"b", "B. ", "refused entry 1 \"B. " + dropped, false},
    };
    // Blanks and a four-letter extension do not fit the 8.3 form, so a volume that makes short
    // names has to give this file one.
    const std::string longname = "a long name.text";
    std::string shortened = shortname(longname);
    if (!shortened.empty())
        cases.push_back({longname, shortened,
                         "entry 0 \"" + longname + "\" and entry 1 \"" + shortened +
                             "\" are one file: the later body remains\n"});
    std::string listshort = shortname(listname);
    if (!listshort.empty())
        cases.push_back({"x", listshort, "refused entry 1 \"" + listshort + "\": its file is the list file\n"});
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "a.meg", megbytes({{1, c.first, "first"}, {2, c.second, "second"}}));
        EXPECT_EQ(runtool("arcunpack", dir.path, "a\n"),
                  prompt + "number of files: 2\nextracting: " + c.first + "\n" +
                      (c.extracted ? "extracting: " + c.second + "\n" : "") + c.line)
            << c.second;
        // One file besides the list, under the first entry's spelling: extracting "B" over "b"
        // does not change the name on disk.
        EXPECT_EQ(listdir(dir / "a"), "!!!LIST!!!.TXT\n" + c.first + "\n") << c.second;
        EXPECT_EQ(getfile(dir / "a" / listname), "2\r\n1 " + c.first + "\r\n2 " + c.second + "\r\n") << c.second;
        // The expected body follows from the line itself: a refusal leaves "first" in place, while
        // an accepted alias puts "second" there.
        bool refused = c.line.compare(0, 8, "refused ") == 0;
        EXPECT_EQ(getfile(dir / "a" / c.first), refused ? "first" : "second") << c.second;
    }
    // Checked after the loop, so the other cases have run even where this fails for want of short
    // names.
    EXPECT_FALSE(shortened.empty()) << "no short names here: those cases were left out";
}
#endif

// A good archive with one part damaged, and the line that names the damage.
TEST(arcunpack, refusesdamagedarchivesbeforewritinganything)
{
    // The names take 3 and 4 bytes, the two records 20 each and the bodies 4 and 2, which gives 61
    // bytes in all. The helper below swaps bytes without changing that length.
    const std::string good = megbytes({{1, "a", "body"}, {2, "bb", "xy"}});
    // Offsets in good: names at 8 (a) and 11 (bb), records at 15 and 35, bodies at 55.
    auto with = [&](std::size_t at, const std::string &bytes) { return good.substr(0, at) + bytes + good.substr(at + bytes.size()); };
    const std::string two = "number of files: 2\n";
    // The values sit close to the limits. A first name of 51 bytes runs from 10 to exactly 61, so
    // it fits but leaves no room for the next length field. Sizes 4 and 3 need 7 bytes where 6
    // remain. Sizes 0xFFFFFFFF and 2 would add up to 1 in 32 bits and seem to fit, so the sum has
    // to be kept wider.
    struct damage {
        const char *what;
        std::string archive;
        // Holds the count line once a whole header was read; a file shorter than 8 bytes is
        // reported without it.
        std::string said;  // the lines before the one naming the damage
        std::string line;
    } cases[] = {
        {"empty file", "", "", "it is shorter than its 8-byte header"},
        {"cut header", good.substr(0, 7), "", "it is shorter than its 8-byte header"},
        {"huge count", with(0, le32(0xFFFFFFFF)), "number of files: 4294967295\n", "4294967295 entries cannot fit in 61 bytes"},
        {"count 65536", with(0, le32(65536)), "number of files: 65536\n", "65536 entries cannot fit in 61 bytes"},
        {"name length field past the end", with(8, le16(51)), two, "the name table runs past the end of the file"},
        {"name past the end", with(11, le16(200)), two, "name 1 runs past the end of the file"},
        {"record table cut", good.substr(0, 52), two, "the record table runs past the end of the file"},
        {"name index out of range", with(35 + 16, le32(2)), two, "record 1 selects name 2 of 2"},
        {"body size too large", with(35 + 8, le32(3)), two, "the bodies run past the end of the file"},
        {"body sizes that wrap 32 bits", with(15 + 8, le32(0xFFFFFFFF)), two, "the bodies run past the end of the file"},
        {"last body cut", good.substr(0, good.size() - 1), two, "the bodies run past the end of the file"},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / "bad.meg", c.archive);
        std::filesystem::create_directory(dir / "bad");
        // The list file and "a" are names this archive would write, so any output begun before the
        // whole archive was checked would change them.
        putfile(dir / "bad" / listname, "my list");
        putfile(dir / "bad" / "a", "my a");
        EXPECT_EQ(runtool("arcunpack", dir.path, "bad\n"), prompt + c.said + "damaged archive bad.meg: " + c.line + "\n")
            << c.what;
        // "bb" is missing here as well: the undamaged entries of a damaged archive are not
        // extracted either.
        EXPECT_EQ(listdir(dir / "bad"), "!!!LIST!!!.TXT\na\n") << c.what;
        EXPECT_EQ(getfile(dir / "bad" / listname), "my list") << c.what;
        EXPECT_EQ(getfile(dir / "bad" / "a"), "my a") << c.what;
    }
}

}  // namespace
