// Writing that fails part way, for each program that writes a file: the
// failure is one line, with the system's reason, an existing BASE.meg,
// BASE.dat or BASE.txt is left byte for byte, and no temporary file stays
// behind.
//
// The failure is made with a file size limit (RLIMIT_FSIZE, with SIGXFSZ
// ignored so a write past it fails instead of killing the process), set in a
// child process that runs the work. Neither exists on Windows, so these tests
// are POSIX only.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <sys/resource.h>

#include "tests/archive_fixtures.h"
#include "strtable/strtabbuild/strtabbuild.h"
#include "common/console.h"
#include "common/copybytes.h"
#include "strtable/strtabdump/strtabdump.h"
#include "archive/meginspect.h"
#include "archive/arcpack/arcpack.h"
#include "strtable/po/po.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"
#include "archive/arcunpack/arcunpack.h"
#include "tests/support/workrun.h"

namespace {

namespace fs = std::filesystem;

// No file may grow past this many bytes in the child; each case writes more.
constexpr rlim_t sizelimit = 4096;

// Runs work(base) in dir in a child process whose files cannot grow past
// limit bytes, and gives what it printed.
std::string runlimited(workfunction work, const fs::path &dir, const std::string &base, rlim_t limit = sizelimit)
{
    return ::runlimited(work, dir, base, RLIMIT_FSIZE, limit);
}

const std::string big(3 * sizelimit, 'b');

TEST(writefailure, arcpackkeepstheoldarchive)
{
    scratchdir dir;
    fs::create_directory(dir / "p");
    putfile(dir / "p" / "!!!LIST!!!.TXT", "2\r\n1 small\r\n2 big\r\n");
    putfile(dir / "p" / "small", "s");
    putfile(dir / "p" / "big", big);
    putfile(dir / "p.meg", "the old archive");
    EXPECT_EQ(runlimited(packbase, dir.path, "p"), "writing: p/small\nwriting: p/big\ncannot write p.meg: File too large\n");
    EXPECT_EQ(getfile(dir / "p.meg"), "the old archive");
    EXPECT_EQ(listdir(dir.path), "p\np.meg\n");
}

TEST(writefailure, arcunpackkeepstheoldlistfile)
{
    // A list file longer than the limit: many entries with long names.
    std::vector<megentry> entries(40, megentry{1, std::string(200, 'n'), ""});
    scratchdir dir;
    putfile(dir / "u.meg", megbytes(entries));
    fs::create_directory(dir / "u");
    putfile(dir / "u" / "!!!LIST!!!.TXT", "my list");
    EXPECT_EQ(runlimited(unpackbase, dir.path, "u"), "number of files: 40\ncannot write u/!!!LIST!!!.TXT: File too large\n");
    EXPECT_EQ(getfile(dir / "u" / "!!!LIST!!!.TXT"), "my list");
    EXPECT_EQ(listdir(dir / "u"), "!!!LIST!!!.TXT\n");
    EXPECT_EQ(listdir(dir.path), "u\nu.meg\n");
}

// An entry file is written in place, not staged: the one that cannot be
// written is named, and the entries after it are still extracted.
TEST(writefailure, arcunpacknamestheentryitcannotwrite)
{
    scratchdir dir;
    putfile(dir / "u.meg", megbytes({{1, "big", big}, {2, "small", "s"}}));
    EXPECT_EQ(runlimited(unpackbase, dir.path, "u"),
              "number of files: 2\nextracting: big\ncannot write u/big: File too large\nextracting: small\n");
    EXPECT_EQ(getfile(dir / "u" / "small"), "s");
    EXPECT_EQ(getfile(dir / "u" / "!!!LIST!!!.TXT"), "2\r\n1 big\r\n2 small\r\n");
    EXPECT_EQ(listdir(dir / "u"), "!!!LIST!!!.TXT\nbig\nsmall\n");
}

TEST(writefailure, strtabdumpkeepstheoldtextform)
{
    scratchdir dir;
    putfile(dir / "t.dat", tablebytes({{1, "k", widen(big)}}));
    putfile(dir / "t.txt", "my text");
    EXPECT_EQ(runlimited(dumpbase, dir.path, "t"), "cannot write t.txt: File too large\n");
    EXPECT_EQ(getfile(dir / "t.txt"), "my text");
    EXPECT_EQ(listdir(dir.path), "t.dat\nt.txt\n");
}

TEST(writefailure, strtabbuildkeepstheoldtable)
{
    scratchdir dir;
    putfile(dir / "t.txt", "1\r\n1 k " + big + "\r\n");
    putfile(dir / "t.dat", "my table");
    EXPECT_EQ(runlimited(buildbase, dir.path, "t"), "cannot write t.dat: File too large\n");
    EXPECT_EQ(getfile(dir / "t.dat"), "my table");
    EXPECT_EQ(listdir(dir.path), "t.dat\nt.txt\n");
}

// The values go to the table as they are read, so its write fails before
// the text form's end, which is short: the text form is what is told.
TEST(writefailure, strtabbuildtellsabadtextformbeforeatablethatcouldnotbewritten)
{
    scratchdir dir;
    putfile(dir / "t.txt", "2\r\n1 k " + big + "\r\n");
    putfile(dir / "t.dat", "my table");
    EXPECT_EQ(runlimited(buildbase, dir.path, "t"), "t.txt ends after 1 of its 2 entry lines\n");
    EXPECT_EQ(getfile(dir / "t.dat"), "my table");
    EXPECT_EQ(listdir(dir.path), "t.dat\nt.txt\n");
}

// The PO commands, as a front end runs them, with their lines on the console.
TEST(writefailure, thepodumpkeepstheoldpofile)
{
    scratchdir dir;
    putfile(dir / "t.dat", tablebytes({{1, "k", widen(big)}}));
    putfile(dir / "t.po", "my po");
    auto podump = [](const std::string &base) {
        report out = consolereport(false);
        dumppo(base + ".dat", base + ".po", out);
    };
    EXPECT_EQ(runlimited(podump, dir.path, "t"), "cannot write t.po: File too large\n");
    EXPECT_EQ(getfile(dir / "t.po"), "my po");
    EXPECT_EQ(listdir(dir.path), "t.dat\nt.po\n");
}

TEST(writefailure, thepobuildkeepstheoldtable)
{
    scratchdir dir;
    putfile(dir / "t.po", "#. tag 1\nmsgctxt \"k\"\nmsgid \"" + big + "\"\nmsgstr \"\"\n");
    putfile(dir / "t.dat", "my table");
    auto pobuild = [](const std::string &base) {
        report out = consolereport(false);
        buildpo(base + ".po", base + ".dat", false, out);
    };
    EXPECT_EQ(runlimited(pobuild, dir.path, "t"), "cannot write t.dat: File too large\n");
    EXPECT_EQ(getfile(dir / "t.dat"), "my table");
    EXPECT_EQ(listdir(dir.path), "t.dat\nt.po\n");
}

// A body that goes out in more than one block: the copy stops at the first
// write that fails, and that is what is said, not a short read.
TEST(writefailure, catnamestheoutputitcannotwrite)
{
    scratchdir dir;
    putfile(dir / "c.meg", megbytes({{1, "big", std::string(2 * copyblock, 'c')}}));
    auto cat = [](const std::string &base) {
        report out;
        out.problem = [](const std::string &line) { std::printf("%s\n", line.c_str()); };
        fileptr to = openfile("out", "wb");
        catentry(base + ".meg", "big", to.get(), "out", out);
    };
    EXPECT_EQ(runlimited(cat, dir.path, "c"), "cannot write out: File too large\n");
}

// Past its first block a body moves inside the system (copy_file_range),
// which fails at the limit too: the same one line, for the packer and for
// cat, with the old archive kept.
TEST(writefailure, abodythesystemmovesstopsatthelimit)
{
    scratchdir dir;
    const std::string body(4 * copyblock, 'm');
    const rlim_t limit = 2 * copyblock + 1000;
    fs::create_directory(dir / "p");
    putfile(dir / "p" / "!!!LIST!!!.TXT", "1\r\n1 big\r\n");
    putfile(dir / "p" / "big", body);
    putfile(dir / "p.meg", "the old archive");
    EXPECT_EQ(runlimited(packbase, dir.path, "p", limit), "writing: p/big\ncannot write p.meg: File too large\n");
    EXPECT_EQ(getfile(dir / "p.meg"), "the old archive");
    EXPECT_EQ(listdir(dir.path), "p\np.meg\n");

    putfile(dir / "c.meg", megbytes({{1, "big", body}}));
    auto cat = [](const std::string &base) {
        report out;
        out.problem = [](const std::string &line) { std::printf("%s\n", line.c_str()); };
        fileptr to = openfile("out", "wb");
        catentry(base + ".meg", "big", to.get(), "out", out);
    };
    EXPECT_EQ(runlimited(cat, dir.path, "c", limit), "cannot write out: File too large\n");
    EXPECT_EQ(getfile(dir / "out"), body.substr(0, limit));
}

}  // namespace

#endif
