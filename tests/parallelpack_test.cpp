// megtool pack on several threads against one thread and against arcpack:
// the same archive byte for byte, the same lines in the same order, the
// same exit status, and after a failure the old archive as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/archive_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

const std::string listname = "!!!LIST!!!.TXT";
const std::string oldarchive = "the user's archive";

// A directory p: its list file and entries, and what packing it gives.
struct packcase {
    const char *what;
    std::vector<megentry> entries;  // stored names; a '\\' is the flat name's '%'
    // After the entry files are made: what the case puts in their place.
    std::function<void(const fs::path &p)> spoil;
    std::string list;  // the list file, when not the entries' own

    packcase(const char *name, std::vector<megentry> made, std::function<void(const fs::path &p)> then = nullptr,
             std::string listfile = std::string())
        : what(name), entries(std::move(made)), spoil(std::move(then)), list(std::move(listfile))
    {
    }
};

std::string flatof(std::string name)
{
    for (char &c : name)
        if (c == '\\')
            c = '%';
    return name;
}

void makepack(const scratchdir &dir, const packcase &c)
{
    fs::create_directory(dir / "p");
    std::string list = std::to_string(c.entries.size()) + "\r\n";
    for (const megentry &e : c.entries) {
        list += std::to_string(e.tag) + " " + flatof(e.storedname) + "\r\n";
        putfile(dir / "p" / flatof(e.storedname), e.body);
    }
    putfile(dir / "p" / listname, c.list.empty() ? list : c.list);
    if (c.spoil)
        c.spoil(dir / "p");
}

std::vector<megentry> smallfiles(std::size_t count)
{
    std::vector<megentry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({static_cast<std::uint32_t>(i * 3), "dir\\f" + std::to_string(i), distinctbody(i, i * 37 % 5000)});
    return entries;
}

std::vector<packcase> packcases()
{
    return {
        {"no entries", {}},
        // more entries than one thread takes at a time
        {"many small files", smallfiles(700)},
        {"empty files", {{1, "e1", ""}, {2, "e2", ""}, {3, "e3", ""}}},
        // past the block copied through a buffer, and past a thread's buffer
        {"one large file among small ones",
         {{1, "a", "A"}, {2, "large", distinctbody(1, 3 * 1024 * 1024 + 17)}, {3, "empty", ""}, {4, "z", distinctbody(2, 300)}}},
        {"one name twice", {{1, "twice", "T"}, {2, "x", "X"}, {3, "twice", "T"}}},
#ifndef _WIN32
        // names that differ only in case, which POSIX keeps as two files
        {"names that differ in case", {{1, "Case", "C1"}, {2, "case", "c2"}, {3, "CASE", "c3"}, {4, "case", "c2"}}},
#endif
        {"a refused name", {{1, "a", "A"}}, nullptr, "2\r\n1 a\r\n2 ../up\r\n"},
        {"a missing file after others", smallfiles(300), [](const fs::path &p) { fs::remove(p / "dir%f250"); }},
        {"a directory in a file's place", smallfiles(40),
         [](const fs::path &p) {
             fs::remove(p / "dir%f20");
             fs::create_directory(p / "dir%f20");
         }},
#ifndef _WIN32
        {"a FIFO in a file's place", smallfiles(40),
         [](const fs::path &p) {
             fs::remove(p / "dir%f30");
             ASSERT_EQ(mkfifo((p / "dir%f30").c_str(), 0666), 0);
         }},
#endif
    };
}

TEST(parallelpack, writesthearchivethatonethreadandarcpackwrite)
{
    for (const packcase &c : packcases()) {
        scratchdir dir;
        makepack(dir, c);
        for (const char *archive : {"j1.meg", "j4.meg", "p.meg"})
            putfile(dir / archive, oldarchive);
        toolresult one = runmegtoollf(dir.path, {"pack", "-v", "p", "-o", "j1.meg", "-j", "1"});
        toolresult four = runmegtoollf(dir.path, {"pack", "p", "-vj4", "-o", "j4.meg"});
        std::string console = runtool("arcpack", dir.path, "p\n");
        EXPECT_EQ(four.status, one.status) << c.what;
        EXPECT_EQ(four.out, one.out) << c.what;
        EXPECT_EQ(four.err, one.err) << c.what;
        EXPECT_EQ(getfile(dir / "j4.meg"), getfile(dir / "j1.meg")) << c.what;
        EXPECT_EQ(getfile(dir / "j4.meg"), getfile(dir / "p.meg")) << c.what;
        // arcpack says the same lines about the entries, on its console.
        EXPECT_NE(console.find(one.out), std::string::npos) << c.what;
        if (one.status == 0) {
            EXPECT_EQ(getfile(dir / "j4.meg"), megbytes(c.entries)) << c.what;
        } else {
            EXPECT_EQ(getfile(dir / "j4.meg"), oldarchive) << c.what;
        }
        EXPECT_EQ(listdir(dir.path), "j1.meg\nj4.meg\np\np.meg\n") << c.what;
    }
}

#ifndef _WIN32
// A file whose size changes between the first look and its copy stops
// every thread: a file of /proc, which the system sizes as empty though it
// reads as text. The lines stop at it, and the old archive stays.
TEST(parallelpack, afilethatchangessizestopseverythread)
{
    for (std::size_t failing : {0u, 10u, 555u, 699u}) {
        scratchdir dir;
        makepack(dir, {"", smallfiles(700), [&](const fs::path &p) {
                           fs::remove(p / ("dir%f" + std::to_string(failing)));
                           fs::create_symlink("/proc/self/status", p / ("dir%f" + std::to_string(failing)));
                       }});
        putfile(dir / "p.meg", oldarchive);
        toolresult four = runmegtoollf(dir.path, {"pack", "p", "-v", "--jobs", "4"});
        std::string lines;
        for (std::size_t i = 0; i <= failing; ++i)
            lines += "writing: p/dir%f" + std::to_string(i) + "\n";
        std::string shown = "p/dir%f" + std::to_string(failing);
        EXPECT_EQ(four.status, 2) << failing;
        EXPECT_EQ(four.out, lines) << failing;
        EXPECT_EQ(four.err, "megtool: cannot read " + shown + "\n") << failing;
        EXPECT_EQ(getfile(dir / "p.meg"), oldarchive) << failing;
        EXPECT_EQ(listdir(dir.path), "p\np.meg\n") << failing;
    }
}
#endif

// -j takes a count as -o takes a path; a count that is none is refused
// before anything is read.
TEST(parallelpack, takesthecountofthreads)
{
    scratchdir dir;
    makepack(dir, {"", {{1, "a", "A"}}});
    const std::string packed = megbytes({{1, "a", "A"}});
    struct given {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"pack", "p", "-j", "2"}, 0, ""},
        {{"pack", "p", "-qj3"}, 0, ""},
        {{"pack", "p", "--jobs=64"}, 0, ""},
        {{"pack", "p"}, 0, ""},
        {{"pack", "p", "-j"}, 2, "megtool: pack: -j needs N; try 'megtool pack --help'\n"},
        {{"pack", "p", "--jobs"}, 2, "megtool: pack: --jobs needs N; try 'megtool pack --help'\n"},
        {{"pack", "p", "-j", "0"}, 2, "megtool: pack: -j takes a number of threads from 1 to 64, not \"0\"\n"},
        {{"pack", "p", "-j", "65"}, 2, "megtool: pack: -j takes a number of threads from 1 to 64, not \"65\"\n"},
        {{"pack", "p", "-j", "-1"}, 2, "megtool: pack: -j takes a number of threads from 1 to 64, not \"-1\"\n"},
        {{"pack", "p", "--jobs", "4x"}, 2, "megtool: pack: -j takes a number of threads from 1 to 64, not \"4x\"\n"},
    };
    for (const given &c : cases) {
        fs::remove(dir / "p.meg");
        toolresult result = runmegtoollf(dir.path, c.args);
        std::string what = c.args.back();
        EXPECT_EQ(result.status, c.status) << what;
        EXPECT_EQ(result.out, "") << what;
        EXPECT_EQ(result.err, c.err) << what;
        EXPECT_EQ(fs::exists(dir / "p.meg"), c.status == 0) << what;
        if (c.status == 0) {
            EXPECT_EQ(getfile(dir / "p.meg"), packed) << what;
        }
    }
}

}  // namespace
