// What a careless script or a hostile directory puts at the edges of a run:
// standard streams closed, an output that is a device, a FIFO or another
// name of an input, standard output appending to a file, a limit on file
// sizes, an interruption while a body is written. Whatever happens, the old
// files stay byte for byte and no temporary file is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "tests/archive_fixtures.h"
#include "common/files.h"
#include "common/signals.h"
#include "common/temporaries.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/dirsnapshot.h"
#include "tests/support/toolrun.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

const std::string table = tablebytes({{1, "k", u"v"}, {2, "key2", u"value two"}});
const std::string text = "2\r\n1 k v\r\n2 key2 value two\r\n";
const std::string packed = megbytes({{5, "a", "A"}, {6, "b", std::string(4096, 'B')}});
const std::string archive = megbytes({{1, "one", "1"}, {2, "two", "22"}});

// A table of 400 entries: its text form is more than a size limit of one
// KiB lets a file hold.
std::string bigtext()
{
    std::string lines = "400\r\n";
    for (int i = 0; i < 400; ++i)
        lines += std::to_string(i) + " key" + std::to_string(i) + " value\r\n";
    return lines;
}

struct edge {
    const char *what;
    std::string setup;    // shell commands that make what the run meets
    std::string command;  // the run, with $MEGTOOL and the console tools' names as variables
    int status;
    std::string said;     // a line the run says (on standard error, or the console), or ""
    std::map<std::string, std::string> made;  // every file made or changed
};

std::vector<edge> edges()
{
    // A null device of the test's own, never the machine's: a tool that
    // replaced what a link leads to would replace it. Without the right to
    // make one (not root), a FIFO stands in.
    const std::string device = "{ mknod nul c 1 3 2>/dev/null || mkfifo nul; }";
    return {
        // standard streams closed: no file takes their place
        {"megtool without standard output", "", "$MEGTOOL pack -v p >&-", 0, "", {{"p.meg", packed}}},
        {"arcpack without standard output", "", "echo p | $ARCPACK >&-", 0, "", {{"p.meg", packed}}},
        {"megtool without any standard stream", "", "$MEGTOOL unpack g.meg <&- >&- 2>&-", 0, "",
         {{"g/", ""}, {"g/!!!LIST!!!.TXT", "2\r\n1 one\r\n2 two\r\n"}, {"g/one", "1"}, {"g/two", "22"}}},
        {"megtool without standard error", "", "$MEGTOOL dump bad.dat --po -o b.po 2>&-", 2, "", {}},
        // outputs that are not regular files
        {"a link to a device", device + " && ln -s nul t.txt", "$MEGTOOL dump t.dat", 2,
         "megtool: t.txt is not a regular file: it is not replaced", {}},
        {"a link to a device at the console", device + " && ln -s nul t.txt", "echo t | $STRTABDUMP", 0,
         "t.txt is not a regular file: it is not replaced", {}},
        {"a FIFO", "mkfifo f.dat", "$MEGTOOL build s.txt -o f.dat", 2,
         "megtool: f.dat is not a regular file: it is not replaced", {}},
        {"a directory", "mkdir d.meg", "$MEGTOOL pack p -o d.meg", 2,
         "megtool: d.meg is not a regular file: it is not replaced", {}},
        // standard output by its names: written as it is, appending where it appends
        {"/dev/stdout appended to a log", "", "$MEGTOOL dump t.dat -o /dev/stdout >> log", 0, "", {{"log", "old\n" + text}}},
        {"/dev/fd/1", "", "$MEGTOOL build s.txt -o /dev/fd/1 >> log", 0, "", {{"log", "old\n" + table}}},
        {"/proc/self/fd/1, an archive", "", "$MEGTOOL pack p -o /proc/self/fd/1 >> log", 0, "", {{"log", "old\n" + packed}}},
        {"- into a pipe", "", "$MEGTOOL pack p -o - | cat > out.meg", 0, "", {{"out.meg", packed}}},
        // a pipe as the input, held whole in a file before it is read
        {"a pipe into list -", "", "cat g.meg | $MEGTOOL list -", 0, "0\t1\t1\tone", {}},
        {"a pipe into build -", "", "cat s.txt | $MEGTOOL build - -o t2.dat", 0, "", {{"t2.dat", table}}},
        {"a pipe into dump -, which reads the table three times", "", "cat t.dat | $MEGTOOL dump - -o t2.txt", 0, "",
         {{"t2.txt", text}}},
        // another name of an input
        {"a hard link to the input", "ln t.dat h.txt", "$MEGTOOL dump t.dat -o h.txt", 2,
         "megtool: h.txt is the input t.dat of this run: it is not replaced", {}},
        {"a link to the input", "ln -s t.dat l.txt", "$MEGTOOL dump t.dat -o l.txt", 2,
         "megtool: l.txt is the input t.dat of this run: it is not replaced", {}},
        {"a link to the input at the console", "ln -s s.txt s.dat", "echo s | $STRTABBUILD", 0,
         "s.dat is the input s.txt of this run: it is not replaced", {}},
        {"an entry that is the archive", "cp g.meg p.meg && rm p/b && ln -s ../p.meg p/b", "$MEGTOOL pack p", 2,
         "megtool: p.meg is the input p/b of this run: it is not replaced", {}},
        // a limit on file sizes: the write fails, the old output stays
        {"ulimit -f, megtool", "", "ulimit -f 1; $MEGTOOL build big.txt -o t.dat", 2, "megtool: cannot write t.dat: File too large", {}},
        {"ulimit -f, the console", "", "ulimit -f 1; echo big | $STRTABBUILD", 0, "cannot write big.dat: File too large", {}},
        // standard streams that fail, each with the system's reason
        {"a full standard output", "", "$MEGTOOL list g.meg >/dev/full", 2,
         "megtool: cannot write standard output: No space left on device", {}},
        {"a directory as standard input", "", "$MEGTOOL list - <.", 2, "megtool: cannot read standard input: Is a directory", {}},
    };
}

// What a run of an edge did: its exit status, its lines and the files it
// made, changed or removed.
struct edgerun {
    int status = -1;
    std::string lines;
    std::map<std::string, std::string> changed;
};

// Runs e in a fresh directory that holds the inputs every edge starts from.
edgerun runedge(const edge &e)
{
    std::string env = "MEGTOOL='" + toolpath("megtool").string() + "' ARCPACK='" + toolpath("arcpack").string() +
                      "' ARCUNPACK='" + toolpath("arcunpack").string() + "' STRTABDUMP='" +
                      toolpath("strtabdump").string() + "' STRTABBUILD='" + toolpath("strtabbuild").string() + "'";
    scratchdir dir;
    fs::create_directory(dir / "p");
    putfile(dir / "p" / "!!!LIST!!!.TXT", "2\r\n5 a\r\n6 b\r\n");
    putfile(dir / "p" / "a", "A");
    putfile(dir / "p" / "b", std::string(4096, 'B'));
    putfile(dir / "g.meg", archive);
    putfile(dir / "t.dat", table);
    putfile(dir / "bad.dat", table.substr(0, table.size() - 1));
    putfile(dir / "s.txt", text);
    putfile(dir / "big.txt", bigtext());
    putfile(dir / "big.dat", "old table");
    putfile(dir / "log", "old\n");
    edgerun run;
    std::string setup = "cd '" + dir.path.string() + "' && " + (e.setup.empty() ? "" : e.setup + " && ");
    if (std::system((setup + "true").c_str()) != 0) {
        ADD_FAILURE() << e.what << ": the setup failed";
        return run;
    }
    auto before = snapshot(dir.path);
    // The console tools' lines go to standard output, megtool's to
    // standard error, where a run leaves them open.
    std::string out = dir.path.string() + ".out", err = dir.path.string() + ".err";
    int status = std::system(("cd '" + dir.path.string() + "' && (" + env + "; export MEGTOOL ARCPACK ARCUNPACK " +
                              "STRTABDUMP STRTABBUILD; " + e.command + ") >'" + out + "' 2>'" + err + "'")
                                 .c_str());
    run.lines = getfile(out) + getfile(err);
    fs::remove(out);
    fs::remove(err);
    EXPECT_TRUE(WIFEXITED(status)) << e.what;
    run.status = WEXITSTATUS(status);
    run.changed = changes(before, snapshot(dir.path));
    return run;
}

TEST(edges, eachleavestheoldfilesandnotemporaryfile)
{
    for (const edge &e : edges()) {
        edgerun run = runedge(e);
        EXPECT_EQ(run.status, e.status) << e.what << " said:\n" << run.lines;
        EXPECT_EQ(run.changed, e.made) << e.what;
        if (!e.said.empty()) {
            EXPECT_NE(run.lines.find(e.said + "\n"), std::string::npos) << e.what << " said:\n" << run.lines;
        }
    }
}

// An output that is a loop of symbolic links: a link to itself, or one of
// two links to each other. Beside BASE a link leads to the file replaced,
// and a loop leads to none: the run says it cannot create the output, makes
// nothing and leaves the links. Inside BASE a link is replaced by name: the
// entry file or the list file takes its place and the other link of a pair
// stays. No run follows the loop for ever (timeout ends one that would).
TEST(edges, alinkloopattheoutput)
{
    struct loopedoutput {
        std::string command;
        std::string output;  // the file the run would write
        int status;
        std::string said;  // the line that says so, beside BASE, before its reason
    };
    const std::string within = "timeout 20 ";
    const std::vector<loopedoutput> outputs = {
        {within + "$MEGTOOL pack p", "p.meg", 2, "megtool: cannot create p.meg"},
        {"echo p | " + within + "$ARCPACK", "p.meg", 0, "cannot create p.meg"},
        {within + "$MEGTOOL build s.txt", "s.dat", 2, "megtool: cannot create s.dat"},
        {"echo s | " + within + "$STRTABBUILD", "s.dat", 0, "cannot create s.dat"},
        {within + "$MEGTOOL dump t.dat", "t.txt", 2, "megtool: cannot create t.txt"},
        {"echo t | " + within + "$STRTABDUMP", "t.txt", 0, "cannot create t.txt"},
        {within + "$MEGTOOL dump t.dat --po", "t.po", 2, "megtool: cannot create t.po"},
        {within + "$MEGTOOL unpack g.meg", "g/one", 0, ""},
        {"echo g | " + within + "$ARCUNPACK", "g/one", 0, ""},
        {within + "$MEGTOOL unpack g.meg", "g/!!!LIST!!!.TXT", 0, ""},
        {"echo g | " + within + "$ARCUNPACK", "g/!!!LIST!!!.TXT", 0, ""},
    };
    const std::map<std::string, std::string> unpacked = {
        {"g/!!!LIST!!!.TXT", "2\r\n1 one\r\n2 two\r\n"}, {"g/one", "1"}, {"g/two", "22"}};
    for (const loopedoutput &o : outputs) {
        std::string name = fs::path(o.output).filename().string();
        std::string inbase = o.output == name ? "" : "mkdir g && ";
        for (std::string loop : {"ln -s '" + name + "' '" + o.output + "'",
                                 "ln -s '" + name + ".loop' '" + o.output + "' && ln -s '" + name + "' '" +
                                     o.output + ".loop'"}) {
            std::string what = o.command + " with " + loop;
            edgerun run = runedge({what.c_str(), inbase + loop, o.command, o.status, "", {}});
            EXPECT_EQ(run.status, o.status) << what << " said:\n" << run.lines;
            const std::map<std::string, std::string> none;
            EXPECT_EQ(run.changed, inbase.empty() ? none : unpacked) << what;
            if (!o.said.empty()) {
                // The reason is the loop's, not one left over from an earlier call.
                std::string line = o.said + ": " + std::strerror(ELOOP) + "\n";
                EXPECT_NE(run.lines.find(line), std::string::npos) << what << " said:\n" << run.lines;
            }
        }
    }
}

// An entry's file that an interruption cuts short is removed with it, so
// that a whole list file never names a short body; a file that was closed
// whole and let go stays.
TEST(edges, aninterruptionremovesthenewfileitcutshort)
{
    for (bool whole : {false, true}) {
        scratchdir dir;
        std::string entry = (dir / "entry").string();
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            catchinterrupts();
            fileptr file = createnew(entry);
            if (!file || std::fputs("the first half", file.get()) < 0 || std::fflush(file.get()) != 0)
                _exit(3);
            if (whole) {
                if (!closewritten(file))
                    _exit(3);
                forgettemp(entry);
            }
            raise(SIGINT);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
        EXPECT_EQ(fs::exists(entry), whole) << (whole ? "closed whole" : "cut short");
    }
}

#else

// Started without standard streams (a scheduled task, a program that hands
// over none): no file the tool writes takes their place. The C library keeps
// descriptors 0 to 2 for them even then, and under Wine the streams stay
// closed (their descriptor is -2), so the progress lines are lost and megtool
// says it could not write them: its exit status is not what is checked here.
TEST(edges, withoutstandardstreams)
{
    scratchdir dir;
    fs::create_directory(dir / "p");
    putfile(dir / "p" / "!!!LIST!!!.TXT", "2\r\n5 a\r\n6 b\r\n");
    putfile(dir / "p" / "a", "A");
    putfile(dir / "p" / "b", "BB");
    startedtool started = startwith(toolpath("megtool"), dir.path, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                                    {"pack", "-v", "p"}, INVALID_HANDLE_VALUE);
    waittool(started);
    EXPECT_EQ(getfile(dir / "p.meg"), megbytes({{5, "a", "A"}, {6, "b", "BB"}}));
    EXPECT_EQ(listdir(dir.path), "p\np.meg\n");
}

#endif

}  // namespace
