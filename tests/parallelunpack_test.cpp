// megtool unpack on several threads against one thread and against
// arcunpack: the same files byte for byte, the same lines in the same order,
// the same exit status, also where an entry's file cannot be written on its
// thread, where the archive ends under the run, and where the run is
// interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/archive_fixtures.h"
#include "tests/support/dirsnapshot.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

const std::string listname = "!!!LIST!!!.TXT";

std::vector<megentry> smallfiles(std::size_t count, const std::string &prefix = "f")
{
    std::vector<megentry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({static_cast<std::uint32_t>(i), prefix + std::to_string(i), distinctbody(i, i * 37 % 5000)});
    return entries;
}

std::vector<megentry> with(std::vector<megentry> entries, const std::vector<megentry> &more, std::size_t at)
{
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(std::min(at, entries.size())), more.begin(),
                   more.end());
    return entries;
}

// An archive o.meg, and what the case puts into the directory o first.
struct unpackcase {
    const char *what;
    std::vector<megentry> entries;
    std::function<void(const fs::path &o)> before = nullptr;
};

std::vector<unpackcase> unpackcases()
{
    const std::string large = distinctbody(9, 3 * 1024 * 1024 + 17);
    return {
        {"no entries", {}},
        {"one entry", {{1, "a", "A"}}},
        {"many small files", smallfiles(700)},
        {"empty bodies", {{1, "e1", ""}, {2, "e2", ""}, {3, "e3", ""}, {4, "x", "X"}}},
        {"a large body among small ones", with(smallfiles(50), {{7, "large", large}, {8, "empty", ""}}, 20)},
        // the later body wins, however far apart the records are
        {"repeated names",
         with(with(smallfiles(200), {{1, "twice", "first"}, {2, "thrice", "one"}}, 3),
              {{3, "twice", "second"}, {4, "thrice", "two"}, {5, "thrice", large}, {6, "f10", "last f10"}}, 150)},
        {"a name stored with a backslash", {{1, "dir\\a", "A"}, {2, "dir\\b", "B"}, {3, "dir%a", "again"}}},
#ifndef _WIN32
        // names that differ only in case, which POSIX keeps as two files
        {"names that differ in case", {{1, "Case", "C1"}, {2, "case", "c2"}, {3, "CASE", "c3"}, {4, "case.", "c4"}}},
#endif
        {"refused names among good ones",
         with(smallfiles(40), {{1, "../up", "U"}, {2, "/abs", "A"}, {3, "!!!list!!!.txt", "L"}, {4, "", "E"}}, 20)},
        {"a directory holding files", smallfiles(40),
         [](const fs::path &o) {
             fs::create_directories(o);
             putfile(o / "f3", "an old f3");
             putfile(o / "kept", "not an entry");
         }},
        {"a directory in an entry's place", smallfiles(40),
         [](const fs::path &o) { fs::create_directories(o / "f20"); }},
        {"the list file is there", smallfiles(40),
         [](const fs::path &o) {
             fs::create_directories(o);
             putfile(o / listname, "an old list");
         }},
#ifndef _WIN32
        {"links and a FIFO in entries' places", smallfiles(40),
         [](const fs::path &o) {
             fs::create_directories(o);
             putfile(o.parent_path() / "outside", "outside");
             fs::create_symlink("../outside", o / "f5");
             fs::create_symlink("nowhere", o / "f6");
             ASSERT_EQ(mkfifo((o / "f7").c_str(), 0666), 0);
         }},
        {"the archive in the directory", smallfiles(40),
         [](const fs::path &o) {
             fs::create_directories(o);
             fs::create_hard_link(o.parent_path() / "o.meg", o / "f9");
         }},
#endif
    };
}

// Each case unpacked by -j 1, -j 4 and arcunpack, each into its own copy of
// the directory.
TEST(parallelunpack, writesthefilesandlinesthatonethreadwrites)
{
    for (const unpackcase &c : unpackcases()) {
        scratchdir dir;
        putfile(dir / "o.meg", megbytes(c.entries));
        for (const char *place : {"j1", "j4", "arc"}) {
            fs::create_directories(dir / place);
            fs::copy_file(dir / "o.meg", dir / place / "o.meg");
            if (c.before)
                c.before(dir / place / "o");
        }
        toolresult one = runmegtoollf(dir / "j1", {"unpack", "-v", "o.meg", "-j", "1"});
        toolresult four = runmegtoollf(dir / "j4", {"unpack", "o.meg", "-vj4"});
        std::string console = runtool("arcunpack", dir / "arc", "o\n");
        EXPECT_EQ(four.status, one.status) << c.what;
        EXPECT_EQ(four.out, one.out) << c.what;
        EXPECT_EQ(four.err, one.err) << c.what;
        auto written = snapshot(dir / "j1");
        EXPECT_EQ(snapshot(dir / "j4"), written) << c.what;
        EXPECT_EQ(snapshot(dir / "arc"), written) << c.what;
        // arcunpack says the same lines about the entries, on its console,
        // where no refusal comes between them.
        std::string entrylines = one.out.substr(one.out.find('\n') + 1);
        if (one.err.empty()) {
            EXPECT_NE(console.find(entrylines), std::string::npos) << c.what;
        }
        if (!c.before) {
            // Where nothing was there before, every entry the extractor
            // takes is there with its last body.
            std::map<std::string, std::string> last;
            bool refusedany = false;
            for (const megentry &e : c.entries) {
                bool refused = e.storedname.empty() || e.storedname.find('/') != std::string::npos ||
                               e.storedname == "!!!list!!!.txt";
                refusedany = refusedany || refused;
                std::string flat = e.storedname;
                std::replace(flat.begin(), flat.end(), '\\', '%');
                if (!refused)
                    last[flat] = e.body;
            }
            for (const auto &file : last)
                EXPECT_EQ(written["o/" + file.first], file.second) << c.what << ": " << file.first;
            EXPECT_EQ(one.status, refusedany ? 1 : 0) << c.what;
        }
    }
}

// -j takes a count as pack's does; a count that is none is refused before
// anything is read or made.
TEST(parallelunpack, takesthecountofthreads)
{
    scratchdir dir;
    putfile(dir / "o.meg", megbytes({{1, "a", "A"}, {2, "b", "B"}}));
    struct given {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"unpack", "o.meg", "-j", "2"}, 0, ""},
        {{"unpack", "o.meg", "-qj3"}, 0, ""},
        {{"unpack", "o.meg", "--jobs=64"}, 0, ""},
        {{"unpack", "o.meg", "-j", "1", "b"}, 0, ""},
        {{"unpack", "o.meg", "-j"}, 2, "megtool: unpack: -j needs N; try 'megtool unpack --help'\n"},
        {{"unpack", "o.meg", "-j", "0"}, 2, "megtool: unpack: -j takes a number of threads from 1 to 64, not \"0\"\n"},
        {{"unpack", "o.meg", "-j", "65"}, 2,
         "megtool: unpack: -j takes a number of threads from 1 to 64, not \"65\"\n"},
        {{"unpack", "o.meg", "--jobs", "4x"}, 2,
         "megtool: unpack: -j takes a number of threads from 1 to 64, not \"4x\"\n"},
    };
    for (const given &c : cases) {
        fs::remove_all(dir / "o");
        toolresult result = runmegtoollf(dir.path, c.args);
        std::string what = c.args.back();
        EXPECT_EQ(result.status, c.status) << what;
        EXPECT_EQ(result.err, c.err) << what;
        EXPECT_EQ(fs::exists(dir / "o"), c.status == 0) << what;
        if (c.status == 0) {
            EXPECT_EQ(getfile(dir / "o" / "b"), "B") << what;
        }
    }
}

#ifndef _WIN32
// A file size limit fails the write of one large body on its thread, among
// many small ones on every thread: the entry is refused as one thread
// refuses it, and every other entry is written.
TEST(parallelunpack, abodythatcannotbewrittenonitsthreadisrefusedasononethread)
{
    for (std::size_t at : {0u, 1u, 333u, 699u}) {
        scratchdir dir;
        putfile(dir / "o.meg", megbytes(with(smallfiles(700), {{1, "big", distinctbody(1, 300 * 1024)}}, at)));
        for (const char *place : {"j1", "j4"}) {
            fs::create_directories(dir / place);
            fs::copy_file(dir / "o.meg", dir / place / "o.meg");
        }
        toolresult results[2];
        {
            struct rlimit before;
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
            struct rlimit limited = before;
            limited.rlim_cur = 100 * 1024;
            void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            results[0] = runmegtoollf(dir / "j1", {"unpack", "-v", "o.meg", "-j1"});
            results[1] = runmegtoollf(dir / "j4", {"unpack", "-v", "o.meg", "-j4"});
            setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        }
        const toolresult &one = results[0], &four = results[1];
        EXPECT_EQ(one.status, 1) << at;
        EXPECT_NE(one.err.find("cannot write o/big"), std::string::npos) << at << ": " << one.err;
        EXPECT_EQ(four.status, one.status) << at;
        EXPECT_EQ(four.out, one.out) << at;
        EXPECT_EQ(four.err, one.err) << at;
        auto written = snapshot(dir / "j1");
        EXPECT_EQ(snapshot(dir / "j4"), written) << at;
        EXPECT_EQ(written["o/f0"], distinctbody(0, 0)) << at;
        EXPECT_EQ(written["o/f699"], distinctbody(699, 699 * 37 % 5000)) << at;
    }
}

// megtool unpack o.meg in dir, stopped by the preloaded library as it first
// moves bytes into the file of entry name (tests/support/toolhold.cpp);
// pid -1 where it ended without.
startedtool startheld(const fs::path &dir, const std::vector<std::string> &args, const std::string &name)
{
    startedtool started = startholding(TOOLHOLD_LIBRARY, "write " + name, "megtool", dir, "", args);
    int status = 0;
    if (started.pid < 0 || waitpid(started.pid, &status, WUNTRACED) != started.pid || !WIFSTOPPED(status)) {
        ADD_FAILURE() << "megtool did not stop at the write of " << name;
        started.pid = -1;
    }
    return started;
}

// Lets the held run go on, again each time it stops at another write of
// the file, until it ends; gives its wait status and what it said.
int runtoend(startedtool &started, std::string &lines)
{
    int status = 0;
    do {
        kill(started.pid, SIGCONT);
        if (waitpid(started.pid, &status, WUNTRACED) != started.pid)
            break;
    } while (WIFSTOPPED(status));
    char block[4096];
    ssize_t got;
    while ((got = read(started.output, block, sizeof block)) > 0)
        lines.append(block, static_cast<std::size_t>(got));
    started.pid = -1;
    closeoutput(started);
    return status;
}

// The archive cut short in the middle of a body while the run is held there:
// the run stops at that entry as one thread stops, whatever the other
// threads had written past it, with its lines and its status.
TEST(parallelunpack, anarchivethatendsunderthewritestopseverythread)
{
    const std::string big = distinctbody(1, 1024 * 1024);
    const std::vector<megentry> entries = with(smallfiles(600), {{1, "big", big}}, 300);
    const std::string archive = megbytes(entries);
    // Where big's body starts: the bodies lie back to back at the end.
    std::size_t after = 0;
    for (std::size_t i = 301; i < entries.size(); ++i)
        after += entries[i].body.size();
    const std::size_t cut = archive.size() - after - big.size() + big.size() / 2;
    std::map<std::string, std::string> trees[2];
    std::string lines[2];
    int statuses[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
        scratchdir dir;
        putfile(dir / "o.meg", archive);
        startedtool started = startheld(dir.path, {"unpack", "-v", "o.meg", k == 0 ? "-j1" : "-j4"}, "big");
        if (started.pid < 0)
            return;
        fs::resize_file(dir / "o.meg", cut);
        statuses[k] = runtoend(started, lines[k]);
        trees[k] = snapshot(dir.path);
    }
    EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 2) << statuses[0];
    EXPECT_EQ(statuses[1], statuses[0]);
    EXPECT_EQ(lines[1], lines[0]);
    const std::string last = "extracting: f299\nextracting: big\n";
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(last.size(), lines[0].size())), last);
    EXPECT_EQ(trees[1], trees[0]);
    EXPECT_EQ(trees[0].count("o/f300"), 0u);
    EXPECT_EQ(trees[0]["o/f299"], entries[299].body);
}

// An interruption while the threads write: the run ends as the signal ends
// it, no file is left cut short and no temporary file stays: each file there
// holds one whole body of its name's.
TEST(parallelunpack, aninterruptionleavesnofilecutshort)
{
    const std::string big = distinctbody(1, 1024 * 1024);
    const std::vector<megentry> entries = with(smallfiles(600), {{1, "big", big}, {2, "f100", big}}, 300);
    std::multimap<std::string, std::string> bodies;
    for (const megentry &e : entries)
        bodies.emplace(e.storedname, e.body);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (const char *name : {"big", "f100"}) {
            std::string what = std::to_string(sig) + " at " + name;
            scratchdir dir;
            putfile(dir / "o.meg", megbytes(entries));
            startedtool started = startheld(dir.path, {"unpack", "-q", "o.meg", "-j4"}, name);
            if (started.pid < 0)
                return;
            kill(started.pid, sig);
            std::string lines;
            int status = runtoend(started, lines);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": status " << status;
            for (const auto &file : snapshot(dir / "o")) {
                if (file.first == listname)
                    continue;
                auto range = bodies.equal_range(file.first);
                bool whole = std::any_of(range.first, range.second, [&](const auto &b) { return b.second == file.second; });
                EXPECT_TRUE(whole) << what << ": " << file.first << " holds " << file.second.size() << " bytes";
            }
        }
    }
}
#endif

}  // namespace
