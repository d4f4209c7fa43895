// megtool's edits in place (add, rm, rename, set) and its comparison (diff),
// end to end: each edit against the same edit made the long way, by
// unpacking or dumping, editing the directory or the text form and packing
// or building again; the edits only the binary form can show against files
// built by hand; the refusals, which leave every file as it was; the lines
// of diff for each kind of difference; and, on POSIX, an edit interrupted
// while it writes, which leaves the old archive as it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/archive_fixtures.h"
#include "archive/megedit.h"
#include "common/signals.h"
#include "tests/reasons.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

const std::string archive = megbytes({{7, "data\\maps\\one.bin", everybyte()}, {8, "b.txt", "hi\r\n"}, {9, "empty", ""}});
const std::string table = tablebytes({{1, "k", u"v"}, {2, "key2", u"value two"}, {3, "k3", u"x"}});

// The files every case starts from; a '/' in a name puts it in a directory.
const std::vector<std::pair<std::string, std::string>> inputs = {
    {"g.meg", archive},
    {"t.dat", table},
    {"new.bin", "NEW"},
    {"sub/b.txt", "replaced"},
    {"n1/x.bin", "x"},
    {"n2/X.BIN", "X"},
    {"bad.meg", archive.substr(0, archive.size() - 1)},
    {"bad.dat", table.substr(0, table.size() - 1)},
};

void makeinputs(const scratchdir &dir)
{
    for (const auto &file : inputs) {
        fs::create_directories((dir / file.first).parent_path());
        putfile(dir / file.first, file.second);
    }
}

// Every file below dir with its bytes, by its path below dir.
std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &item : fs::recursive_directory_iterator(dir))
        if (!item.is_directory())
            files[fs::relative(item.path(), dir).generic_string()] = getfile(item.path());
    return files;
}

// Line ends as LF: Windows writes CR LF to a text stream.
std::string lf(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The entry lines of a list file or text form, without the count.
std::vector<std::string> entrylines(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t at = text.find("\r\n") + 2; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string withcount(const std::vector<std::string> &lines)
{
    std::string text = std::to_string(lines.size()) + "\r\n";
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

using lines = std::vector<std::string>;

// A command line as a failure names it.
std::string commandof(const std::vector<std::string> &args)
{
    std::string shown = "megtool";
    for (const std::string &arg : args)
        shown += " " + arg;
    return shown;
}

struct editcase {
    std::vector<std::string> args;  // the edit; its second word is the file edited
    // The same edit made to the entry lines of the list file or the text form,
    // and for an archive to the files of its directory.
    std::function<void(lines &entries, const fs::path &dir)> byhand;
};

std::vector<editcase> editcases()
{
    auto put = [](const fs::path &file, const std::string &bytes) { putfile(file, bytes); };
    return {
        {{"add", "g.meg", "new.bin"},
         [&](lines &l, const fs::path &d) {
             l.push_back("0 new.bin");
             put(d / "new.bin", "NEW");
         }},
        // over an existing name: its place and tag stay
        {{"add", "g.meg", "sub/b.txt"}, [&](lines &, const fs::path &d) { put(d / "b.txt", "replaced"); }},
        {{"add", "g.meg", "new.bin", "--as", "data\\new.bin"},
         [&](lines &l, const fs::path &d) {
             l.push_back("0 data%new.bin");
             put(d / "data%new.bin", "NEW");
         }},
        {{"add", "g.meg", "--tag=42", "new.bin", "sub/b.txt"},
         [&](lines &l, const fs::path &d) {
             l[1] = "42 b.txt";
             l.push_back("42 new.bin");
             put(d / "b.txt", "replaced");
             put(d / "new.bin", "NEW");
         }},
        {{"rm", "g.meg", "b.txt"}, [](lines &l, const fs::path &) { l.erase(l.begin() + 1); }},
        {{"rm", "g.meg", "data\\maps\\one.bin", "empty", "b.txt"}, [](lines &l, const fs::path &) { l.clear(); }},
        {{"rename", "g.meg", "b.txt", "data\\b.txt"},
         [](lines &l, const fs::path &d) {
             l[1] = "8 data%b.txt";
             fs::rename(d / "b.txt", d / "data%b.txt");
         }},
        {{"set", "t.dat", "key2", "changed value"}, [](lines &l, const fs::path &) { l[1] = "2 key2 changed value"; }},
        {{"set", "t.dat", "new", "fresh", "--tag", "9"}, [](lines &l, const fs::path &) { l.push_back("9 new fresh"); }},
        {{"rm", "t.dat", "k3", "k"}, [](lines &l, const fs::path &) { l = {l[1]}; }},
    };
}

// Each edit writes what the long way writes, byte for byte, and what it
// writes reads back clean.
TEST(edit, eachasthelongway)
{
    for (const editcase &c : editcases()) {
        const std::string shown = commandof(c.args);
        scratchdir dir;
        makeinputs(dir);
        bool istable = c.args[1] == "t.dat";
        const std::string longway = istable ? "long.dat" : "long.meg";
        fs::path form = istable ? dir / "long.txt" : dir / "long" / "!!!LIST!!!.TXT";
        ASSERT_EQ(runmegtool(dir.path, istable ? std::vector<std::string>{"dump", "t.dat", "-o", "long.txt"}
                                               : std::vector<std::string>{"unpack", "-q", "g.meg", "-C", "long"})
                      .status,
                  0);
        lines entries = entrylines(getfile(form));
        c.byhand(entries, dir / "long");
        putfile(form, withcount(entries));
        ASSERT_EQ(runmegtool(dir.path, istable ? std::vector<std::string>{"build", "long.txt", "-o", longway}
                                               : std::vector<std::string>{"pack", "long", "-o", longway})
                      .status,
                  0)
            << shown;

        toolresult edited = runmegtool(dir.path, c.args);
        EXPECT_EQ(edited.status, 0) << shown;
        EXPECT_EQ(edited.out + edited.err, "") << shown;
        EXPECT_EQ(getfile(dir / c.args[1]), getfile(dir / longway)) << shown;
        toolresult check = runmegtool(dir.path, {"check", c.args[1]});
        EXPECT_EQ(check.status, 0) << shown << ": " << check.err;
        EXPECT_EQ(listdir(dir.path).find(".unfinished-"), std::string::npos) << shown;
    }
}

struct exactcase {
    std::string input;  // the bytes of the file edited, x.meg or x.dat as args say
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string edited;  // the file's bytes after the edit
};

// What only the binary form shows: records of one name, the start and index
// fields of an archive not in the packer's layout, units beyond one byte,
// tags of the whole 32 bits.
std::vector<exactcase> exactcases()
{
    const std::string twice = megbytes({{1, "a", "first"}, {2, "b", "B"}, {3, "a", "last"}});
    // Records in another order than the names, the start fields wrong: read
    // as the extractor reads them, written in the packer's layout.
    std::string shuffled = le32(2) + le32(0) + le16(1) + "y" + le16(1) + "x" + le32(5) + le32(9) + le32(1) + le32(0) +
                           le32(1) + le32(6) + le32(9) + le32(2) + le32(0) + le32(0) + "XYY";
    return {
        {twice, {"add", "x.meg", "new.bin", "--as", "a"}, 0, "", megbytes({{1, "a", "first"}, {2, "b", "B"}, {3, "a", "NEW"}})},
        {twice, {"rm", "x.meg", "a"}, 0, "", megbytes({{2, "b", "B"}})},
        {twice, {"rename", "x.meg", "a", "c"}, 0, "", megbytes({{1, "a", "first"}, {2, "b", "B"}, {3, "c", "last"}})},
        {shuffled, {"add", "x.meg", "new.bin", "--tag", "4294967295"}, 0, "",
         megbytes({{5, "x", "X"}, {6, "y", "YY"}, {4294967295u, "new.bin", "NEW"}})},
        {shuffled, {"rm", "x.meg", "x", "gone", "x"}, 1, "megtool: x.meg holds no entry \"gone\"\n", megbytes({{6, "y", "YY"}})},
        {tablebytes({{1, "k", u"v"}, {2, "k", u"w"}}), {"set", "x.dat", "k", "\xD0\xAF \xF0\x9F\x98\x80"}, 0, "",
         tablebytes({{1, "k", u"v"}, {2, "k", u"\u042F \U0001F600"}})},
        {tablebytes({{1, "k", u"\u0416"}, {2, "k", u"w"}, {3, "j", u"z"}}), {"rm", "x.dat", "k"}, 0, "",
         tablebytes({{3, "j", u"z"}})},
        // a name the extractor refuses is no edit's business until it is removed
        {megbytes({{1, "ok", "1"}, {2, "../up", "x"}}), {"add", "x.meg", "new.bin"}, 0, "",
         megbytes({{1, "ok", "1"}, {2, "../up", "x"}, {0, "new.bin", "NEW"}})},
        {megbytes({{1, "ok", "1"}, {2, "../up", "x"}}), {"rm", "x.meg", "../up"}, 0, "", megbytes({{1, "ok", "1"}})},
        // an empty value is a value, not an empty path
        {tablebytes({{1, "k", u"v"}}), {"set", "x.dat", "k", ""}, 1,
         "megtool: cannot carry entry 0 \"k\" in the text form of x.dat: the value is empty\n", tablebytes({{1, "k", u""}})},
        // an entry the text form cannot carry is set, and said
        {tablebytes({{1, "k", u"v"}}), {"set", "x.dat", "a b", "two\nlines"}, 1,
         "megtool: cannot carry entry 1 \"a b\" in the text form of x.dat: the key holds whitespace\n",
         tablebytes({{1, "k", u"v"}, {0, "a b", u"two\nlines"}})},
    };
}

TEST(edit, whatonlythebinaryformshows)
{
    for (const exactcase &c : exactcases()) {
        const std::string shown = commandof(c.args);
        scratchdir dir;
        makeinputs(dir);
        putfile(dir / c.args[1], c.input);
        toolresult result = runmegtool(dir.path, c.args);
        EXPECT_EQ(result.status, c.status) << shown;
        EXPECT_EQ(lf(result.err), c.err) << shown;
        EXPECT_EQ(getfile(dir / c.args[1]), c.edited) << shown;
    }
}

struct refusal {
    std::vector<std::string> args;
    int status;
    std::string err;  // line ends as LF
};

// Every refusal leaves every file as it was and no temporary file.
TEST(edit, refusalschangenothing)
{
    const refusal refusals[] = {
        {{"add", "g.meg", "new.bin", "--as", "../up"}, 2,
         "megtool: \"../up\" cannot name an entry of g.meg: the name would leave the directory\n"},
        {{"add", "g.meg", "new.bin", "--as", "!!!list!!!.txt"}, 2,
         "megtool: \"!!!list!!!.txt\" cannot name an entry of g.meg: the name is the list file's\n"},
        {{"add", "g.meg", "new.bin", "--as", "B.TXT"}, 2,
         "megtool: g.meg would hold \"B.TXT\" and \"b.txt\", which Windows takes for one file: it is not changed\n"},
        {{"add", "g.meg", "n1/x.bin", "n2/X.BIN"}, 2,
         "megtool: g.meg would hold \"x.bin\" and \"X.BIN\", which Windows takes for one file: it is not changed\n"},
        {{"add", "g.meg", "new.bin", "gone.bin"}, 2, "megtool: cannot open gone.bin" + nosuchfile() + "\n"},
        {{"add", "g.meg", "sub"}, 2, "megtool: sub is not a regular file\n"},
        {{"add", "bad.meg", "new.bin"}, 2, "megtool: damaged archive bad.meg: the bodies run past the end of the file\n"},
        {{"add", "g.meg", "new.bin", "sub/b.txt", "--as", "c"}, 2, "megtool: add: --as names the entry of one FILE; give one\n"},
        {{"add", "g.meg", "new.bin", "--tag", "4294967296"}, 2,
         "megtool: add: --tag takes a number from 0 to 4294967295, not \"4294967296\"\n"},
        {{"add", "g.meg", "new.bin", "--as"}, 2, "megtool: add: --as needs NAME; try 'megtool add --help'\n"},
        {{"add", "-", "new.bin"}, 2, "megtool: add: - is no file to edit in place; give its path\n"},
        {{"rename", "g.meg", "nothere", "c"}, 1, "megtool: g.meg holds no entry \"nothere\"\n"},
        {{"rename", "g.meg", "b.txt", "empty"}, 2, "megtool: g.meg already holds an entry \"empty\": it is not changed\n"},
        {{"rename", "g.meg", "b.txt", "EMPTY"}, 2,
         "megtool: g.meg would hold \"EMPTY\" and \"empty\", which Windows takes for one file: it is not changed\n"},
        {{"rename", "g.meg", "b.txt", "a:b"}, 2, "megtool: \"a:b\" cannot name an entry of g.meg: the name would leave the directory\n"},
        {{"rm", "g.meg", "nothere", "nothere"}, 1, "megtool: g.meg holds no entry \"nothere\"\n"},
        {{"rm", "t.dat", "nothere"}, 1, "megtool: t.dat holds no entry of the key \"nothere\"\n"},
        {{"rm", "bad.dat", "k"}, 2, "megtool: damaged string table bad.dat: the key of entry 2 runs past the end of the file\n"},
        {{"rm", "new.bin", "k"}, 2, "megtool: new.bin is neither an archive (.meg) nor a string table (.dat)\n"},
        {{"set", "t.dat", "k", "\xE9t\xE9"}, 2, "megtool: the value given for \"k\" is not valid UTF-8: it is not set\n"},
        {{"set", "gone.dat", "k", "v"}, 2, "megtool: cannot open gone.dat" + nosuchfile() + "\n"},
    };
    for (const refusal &r : refusals) {
        const std::string shown = commandof(r.args);
        scratchdir dir;
        makeinputs(dir);
        auto before = snapshot(dir.path);
        toolresult result = runmegtool(dir.path, r.args);
        EXPECT_EQ(result.status, r.status) << shown;
        EXPECT_EQ(lf(result.err), r.err) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_EQ(snapshot(dir.path), before) << shown;
    }
}

struct diffcase {
    std::string first, second;  // both archives (a.meg, b.meg) or both tables (a.dat, b.dat) by the first's kind
    bool tables;
    int status;
    std::string out;  // line ends as LF
};

TEST(diff, eachkindofdifference)
{
    const std::string one = megbytes({{1, "a", "A"}, {2, "b", "BB"}, {3, "c", everybyte()}, {4, "d", ""}});
    const std::string t = tablebytes({{1, "k", u"v"}, {2, "key2", u"value two"}, {3, "k3", u"x"}});
    const diffcase cases[] = {
        {one, one, false, 0, ""},
        {one, megbytes({{1, "a", "A"}, {2, "b", "Bb"}, {3, "c", everybyte()}, {4, "d", ""}}), false, 1, "M b\n"},
        {one, megbytes({{1, "a", "A"}, {2, "b", "BB"}, {3, "c", everybyte() + "x"}, {4, "d", ""}}), false, 1, "M c\n"},
        {one, megbytes({{1, "a", "A"}, {9, "b", "BB"}, {3, "c", everybyte()}, {4, "d", ""}}), false, 1, "T b 2 9\n"},
        {one, megbytes({{1, "a", "A"}, {2, "b", "BB"}, {3, "c", everybyte()}}), false, 1, "- d\n"},
        {one, megbytes({{0, "new", ""}, {1, "a", "A"}, {2, "b", "BB"}, {3, "c", everybyte()}, {4, "d", ""}}), false, 1,
         "+ new\n"},
        // one entry moved is one line, whatever moves with it
        {one, megbytes({{2, "b", "BB"}, {3, "c", everybyte()}, {4, "d", ""}, {1, "a", "A"}}), false, 1, "O a 0 3\n"},
        {one, megbytes({{4, "d", "D"}, {2, "b", "BB"}, {7, "c", everybyte()}, {9, "z", ""}}), false, 1,
         "- a\nT c 3 7\nO d 3 0\nM d\n+ z\n"},
        // the k-th record of a name is paired with the k-th
        {megbytes({{1, "x", "1"}, {2, "x", "2"}}), megbytes({{1, "x", "1"}}), false, 1, "- x\n"},
        // names as every line shows them
        {megbytes({{1, "a\x1B[2Jb", ""}}), megbytes({}), false, 1, "- a?[2Jb\n"},
        {t, t, true, 0, ""},
        {t, tablebytes({{1, "k", u"v"}, {2, "key2", u"two\tlines\r\n"}, {5, "k3", u"x"}}), true, 1,
         "M key2\n< value two\n> two?lines??\nT k3 3 5\n"},
        {t, tablebytes({{3, "k3", u"x"}, {1, "k", u""}, {7, "new", u"n"}}), true, 1,
         "O k 0 1\nM k\n< v\n> ?\n- key2\n+ new\n"},
    };
    for (const diffcase &c : cases) {
        scratchdir dir;
        std::string a = c.tables ? "a.dat" : "a.meg", b = c.tables ? "b.dat" : "b.meg";
        putfile(dir / a, c.first);
        putfile(dir / b, c.second);
        toolresult result = runmegtool(dir.path, {"diff", a, b});
        EXPECT_EQ(result.status, c.status) << c.out;
        EXPECT_EQ(lf(result.out), c.out);
        EXPECT_EQ(result.err, "") << c.out;
        // -q tells the same by its status alone.
        toolresult quiet = runmegtool(dir.path, {"diff", "-q", a, b});
        EXPECT_EQ(quiet.status, c.status) << c.out;
        EXPECT_EQ(quiet.out + quiet.err, "") << c.out;
    }
}

TEST(diff, trouble)
{
    scratchdir dir;
    makeinputs(dir);
    const refusal cases[] = {
        {{"diff", "g.meg", "bad.meg"}, 2, "megtool: damaged archive bad.meg: the bodies run past the end of the file\n"},
        {{"diff", "g.meg", "t.dat"}, 2, "megtool: diff: g.meg and t.dat are not both archives or both string tables\n"},
        {{"diff", "g.meg", "new.bin"}, 2, "megtool: new.bin is neither an archive (.meg) nor a string table (.dat)\n"},
        {{"diff", "gone.dat", "t.dat"}, 2, "megtool: cannot open gone.dat" + nosuchfile() + "\n"},
    };
    for (const refusal &c : cases) {
        toolresult result = runmegtool(dir.path, c.args);
        EXPECT_EQ(result.status, c.status) << c.args[2];
        EXPECT_EQ(lf(result.err), c.err);
        EXPECT_EQ(result.out, "") << c.args[2];
    }
    // standard input is told by how it begins
    toolresult piped = runmegtool(dir.path, {"diff", "-", "g.meg"}, archive);
    EXPECT_EQ(piped.status, 0) << piped.err;
}

TEST(edit, helpofeachcommand)
{
    scratchdir dir;
    std::string all = runmegtool(dir.path, {"--help"}).out;
    for (const char *usage : {"add ARCHIVE FILE... [--as NAME] [--tag N]", "rm FILE NAME...", "rename ARCHIVE OLD NEW",
                              "set TABLE KEY VALUE [--tag N]", "diff A B"}) {
        EXPECT_NE(all.find(std::string("  ") + usage + " "), std::string::npos) << usage;
        std::string name(usage, std::string(usage).find(' '));
        toolresult one = runmegtool(dir.path, {name, "--help"});
        EXPECT_EQ(one.status, 0) << usage;
        EXPECT_EQ(lf(one.out).substr(0, 15 + std::string(usage).size() + 1), "usage: megtool " + std::string(usage) + "\n");
    }
}

#ifndef _WIN32

int interruptwith = 0;

// Sent when the edit begins the new body, while the new archive is half
// written beside the old one.
void interrupt(const std::string &) { raise(interruptwith); }

// The old archive stays byte for byte: after Ctrl+C the temporary file is
// gone, after a kill that cannot be caught it stays and the next edit names
// it.
TEST(edit, aninterruptededitleavestheoldarchive)
{
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        scratchdir dir;
        makeinputs(dir);
        std::string path = (dir / "g.meg").string();
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            catchinterrupts();
            interruptwith = sig;
            report out;
            out.entry = interrupt;
            addentries(path, {{(dir / "new.bin").string(), "new.bin"}}, nullptr, out);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
        EXPECT_TRUE(getfile(dir / "g.meg") == archive) << "signal " << sig;
        std::string left = listdir(dir.path);
        EXPECT_EQ(left.find("g.meg.unfinished-") != std::string::npos, sig == SIGKILL) << left;
        toolresult again = runmegtool(dir.path, {"add", "g.meg", "new.bin"});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err.find("was left by an interrupted run: delete it") != std::string::npos, sig == SIGKILL)
            << again.err;
        EXPECT_EQ(getfile(dir / "g.meg"), megbytes({{7, "data\\maps\\one.bin", everybyte()}, {8, "b.txt", "hi\r\n"},
                                                    {9, "empty", ""}, {0, "new.bin", "NEW"}}));
    }
}

#endif

}  // namespace
