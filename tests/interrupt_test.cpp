// A tool interrupted while it writes its output: by each signal that a user
// or the system sends on POSIX, by Ctrl+C on Windows. The old output stays
// byte for byte and no temporary file is left. And on POSIX the closing pause
// on a terminal: it takes one whole key, gives the terminal back as it was
// when it is interrupted, and after Ctrl+Z and going on waits for a key again.
//
// The tool is caught in the middle of its work by the console: it prints a
// line per entry while its temporary file is open, into a pipe that nobody
// reads, so it waits there once the pipe is full, for as long as the test
// needs. Where no line marks the moment (arcunpack's files in BASE, a whole
// temporary file about to replace the old one), a library preloaded on
// Linux stops it there.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "tests/archive_fixtures.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/dirsnapshot.h"
#include "tests/support/toolrun.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

struct midwrite {
    const char *tool;
    std::vector<std::string> args;  // megtool's; a console tool is given "o" typed
    std::vector<std::pair<std::string, std::string>> inputs;  // files (with a '/' for BASE's own) made first
    std::string output;                                       // the file the tool writes, under BASE "o"
};

// Far more console lines while the output is written than a pipe holds:
// arcpack and megtool pack -v say "writing: " for each of 20,000 entries.
std::vector<midwrite> midwrites()
{
    std::string list = "20000\r\n";
    for (int i = 0; i < 20000; ++i)
        list += "1 a\r\n";
    return {
        {"arcpack", {}, {{"o/!!!LIST!!!.TXT", list}, {"o/a", "body"}}, "o.meg"},
        {"megtool", {"pack", "-v", "o"}, {{"o/!!!LIST!!!.TXT", list}, {"o/a", "body"}}, "o.meg"},
#ifdef _WIN32
        // strtabdump says at most 100 lines about single entries, far less
        // than a pipe holds: it is caught while it writes by the time that
        // 200,000 entries take, where no library can hold it (elsewhere see
        // heldruns).
        {"strtabdump", {}, {{"o.dat", tablebytes(std::vector<strentry>(200000, strentry{1, "k", u""}))}}, "o.txt"},
#endif
    };
}

void makeinputs(const scratchdir &dir, const midwrite &m)
{
    for (const auto &input : m.inputs) {
        fs::create_directories((dir / input.first).parent_path());
        putfile(dir / input.first, input.second);
    }
}

bool holdstemp(const scratchdir &dir, const std::string &output)
{
    std::string listing = "\n" + listdir(dir.path);
    return listing.find("\n" + output + ".unfinished-") != std::string::npos;
}

// Waits until the tool has begun its temporary file; false after a minute.
bool waitfortemp(const scratchdir &dir, const std::string &output)
{
    for (int tries = 0; tries < 60000 && !holdstemp(dir, output); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return holdstemp(dir, output);
}

#ifndef _WIN32

TEST(interrupt, eachsignalleavestheoldoutputandnotemporaryfile)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (const midwrite &m : midwrites()) {
            scratchdir dir;
            makeinputs(dir, m);
            putfile(dir / m.output, "old");
            startedtool started = starttool(m.tool, dir.path, "o\n", false, m.args);
            bool begun = waitfortemp(dir, m.output);
            EXPECT_TRUE(begun) << m.tool << " made no temporary file";
            kill(started.pid, sig);
            int status = waittool(started);
            // It ends as the signal ends a program, as a shell expects.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << m.tool << " signal " << sig << ": status " << status;
            EXPECT_TRUE(getfile(dir / m.output) == "old") << m.tool << " signal " << sig;
            EXPECT_FALSE(holdstemp(dir, m.output)) << m.tool << " signal " << sig;
        }
    }
}

// Moments inside the work that no console line marks: an entry's body on
// its way into BASE, or a whole temporary file about to take the place of
// the old one. A library preloaded into the tool stops it there (see
// tests/support/toolhold.cpp), and the test interrupts it. Every file is
// then as it was, or as the run made it where the run had finished it.
struct heldrun {
    const char *tool;
    std::vector<std::string> args;  // megtool's; a console tool is given "o" typed
    std::string hold;               // the moment, as TOOLHOLD names it
    std::map<std::string, std::string> made;  // what the run had finished, as dirsnapshot.h tells changes
    bool fresh = false;             // BASE holds no file "b" before the run
};

// The old BASE "o" of a run before and the archive o.meg of this one, with
// a body past the first block that the tools move without a buffer of
// their own, where the moment "write" is.
const std::string bigold(1 << 20, 'b'), bignew(1 << 20, 'B');
const std::string oldlist = "3\r\n7 a\r\n8 b\r\n9 c\r\n";
const std::string newlist = "3\r\n1 a\r\n2 b\r\n3 c\r\n";

std::vector<heldrun> heldruns()
{
    const std::map<std::string, std::string> listanda = {{"o/!!!LIST!!!.TXT", newlist}, {"o/a", "new a"}};
    std::vector<heldrun> runs;
    for (const char *tool : {"arcunpack", "megtool"}) {
        std::vector<std::string> args;
        if (std::string(tool) == "megtool")
            args = {"unpack", "o.meg"};
        runs.push_back({tool, args, "replace !!!LIST!!!.TXT", {}});
        runs.push_back({tool, args, "write b", listanda});
        runs.push_back({tool, args, "replace b", listanda});
        // A new entry file cut short is removed, so that the whole list file
        // names no short body.
        runs.push_back({tool, args, "write b", listanda, true});
    }
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"pack", "o"}, std::vector<std::string>{"add", "o.meg", "x", "--as", "a"}})
        for (const char *moment : {"write o.meg", "replace o.meg"})
            runs.push_back({"megtool", args, moment, {}});
    // The string tables' outputs, written in field blocks: held once whole.
    runs.push_back({"strtabdump", {}, "replace o.txt", {}});
    runs.push_back({"strtabbuild", {}, "replace o.dat", {}});
    runs.push_back({"megtool", {"dump", "o.dat"}, "replace o.txt", {}});
    runs.push_back({"megtool", {"dump", "o.dat", "--po"}, "replace o.po", {}});
    runs.push_back({"megtool", {"build", "o.txt"}, "replace o.dat", {}});
    runs.push_back({"megtool", {"set", "o.dat", "k", "w"}, "replace o.dat", {}});
    return runs;
}

void makeheldinputs(const scratchdir &dir, bool fresh)
{
    putfile(dir / "o.meg", megbytes({{1, "a", "new a"}, {2, "b", bignew}, {3, "c", "new c"}}));
    fs::create_directory(dir / "o");
    putfile(dir / "o" / "!!!LIST!!!.TXT", oldlist);
    putfile(dir / "o" / "a", "old a");
    if (!fresh)
        putfile(dir / "o" / "b", bigold);
    putfile(dir / "o" / "c", "old c");
    putfile(dir / "x", "added");
    // A table and the text form of another, each the other's input.
    putfile(dir / "o.dat", tablebytes({{1, "k", u"v"}}));
    putfile(dir / "o.txt", "2\r\n5 a b\r\n6 c d\r\n");
    putfile(dir / "o.po", "an old PO file");
}

// Starts the run in dir with the library preloaded; held is whether it
// stopped at the moment named (else it has ended and been waited for).
startedtool startheld(const heldrun &run, const fs::path &dir, bool &held)
{
    startedtool started = startholding(TOOLHOLD_LIBRARY, run.hold, run.tool, dir, "o\n", run.args);
    int status = 0;
    held = started.pid >= 0 && waitpid(started.pid, &status, WUNTRACED) == started.pid && WIFSTOPPED(status);
    if (!held)
        started.pid = -1;
    return started;
}

// What the tool said before it ended.
std::string said(const startedtool &started)
{
    std::string lines;
    char block[4096];
    ssize_t got;
    while ((got = read(started.output, block, sizeof block)) > 0)
        lines.append(block, static_cast<std::size_t>(got));
    return lines;
}

TEST(interrupt, heldinsidetheworkleaveseachfilewholeandnotemporaryfile)
{
    for (const heldrun &run : heldruns()) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            std::string what = std::string(run.tool) + (run.args.empty() ? "" : " " + run.args[0]) + " held at " +
                               run.hold + (run.fresh ? " of a new file" : "") + ", signal " + std::to_string(sig);
            scratchdir dir;
            makeheldinputs(dir, run.fresh);
            auto before = snapshot(dir.path);
            bool held = false;
            startedtool started = startheld(run, dir.path, held);
            if (held) {
                kill(started.pid, sig);
                kill(started.pid, SIGCONT);
                int status = waittool(started);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": status " << status;
            } else {
                ADD_FAILURE() << what << ": it ended before that moment, saying:\n" << said(started);
                closeoutput(started);
            }
            // Every file is the old one or the run's whole one, and no
            // temporary file is among them.
            EXPECT_EQ(changes(before, snapshot(dir.path)), run.made) << what;
        }
    }
}

// A tool in a pseudo-terminal, started by a small stand-in for a shell
// (a process of its own in the terminal's session) as its foreground job:
// the terminal sends the tool SIGINT for Ctrl+C and SIGTSTP for Ctrl+Z.
struct terminaljob {
    int terminal = -1;  // the side the user types into
    int device = -1;    // the tool's side, also held here to look at what it left unread
    int reports = -1;   // from the shell: 'S' when the tool stops, then its end
    pid_t shell = -1;
    pid_t tool = -1;
};

terminaljob startinterminal(const std::string &tool, const fs::path &dir)
{
    terminaljob job;
    job.terminal = posix_openpt(O_RDWR | O_NOCTTY);
    int reports[2];
    if (job.terminal < 0 || grantpt(job.terminal) != 0 || unlockpt(job.terminal) != 0 || pipe(reports) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return job;
    }
    std::string device = ptsname(job.terminal);
    job.device = open(device.c_str(), O_RDWR | O_NOCTTY);
    std::string program = toolpath(tool).string();
    std::fflush(nullptr);
    job.shell = fork();
    if (job.shell == 0) {
        close(reports[0]);
        setsid();
        int controlling = open(device.c_str(), O_RDWR);  // the session's terminal from here on
        pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            std::signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(controlling, getpid());
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTOU, SIGPIPE})
                std::signal(sig, SIG_DFL);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            dup2(controlling, 0);
            dup2(controlling, 1);
            dup2(controlling, 2);
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (write(reports[1], &child, sizeof child) != sizeof child)
            _exit(125);
        int status = 0;
        while (waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status))
            if (write(reports[1], "S", 1) != 1)
                _exit(125);
        char end = static_cast<char>(WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status));
        _exit(write(reports[1], &end, 1) == 1 ? 0 : 125);
    }
    close(reports[1]);
    job.reports = reports[0];
    if (read(job.reports, &job.tool, sizeof job.tool) != sizeof job.tool)
        ADD_FAILURE() << "the tool did not start";
    return job;
}

// The next report from the shell ('S', or how the tool ended: its exit
// status, or 100 + the signal that ended it); -1 after ten seconds.
int nextreport(const terminaljob &job)
{
    struct pollfd ready = {job.reports, POLLIN, 0};
    char report = 0;
    if (poll(&ready, 1, 10000) != 1 || read(job.reports, &report, 1) != 1)
        return -1;
    return static_cast<unsigned char>(report);
}

void endjob(terminaljob &job)
{
    kill(job.tool, SIGKILL);
    kill(job.tool, SIGCONT);
    waitpid(job.shell, nullptr, 0);
    close(job.reports);
    close(job.device);
    close(job.terminal);
}

bool typing(const terminaljob &job, const std::string &keys)
{
    return write(job.terminal, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

tcflag_t lineflags(const terminaljob &job)
{
    struct termios mode;
    tcgetattr(job.terminal, &mode);
    return mode.c_lflag & (ICANON | ECHO);
}

// Waits until the pause reads keys one by one (no line editing, no echo).
bool waitforpause(const terminaljob &job)
{
    for (int tries = 0; tries < 10000 && lineflags(job) != 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return lineflags(job) == 0;
}

// What is left unread on the terminal once the tool has ended.
std::string unread(const terminaljob &job)
{
    struct termios mode;
    tcgetattr(job.device, &mode);
    mode.c_lflag &= static_cast<tcflag_t>(~ICANON);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    tcsetattr(job.device, TCSANOW, &mode);
    std::string left(64, '\0');
    ssize_t got = read(job.device, &left[0], left.size());
    left.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return left;
}

// strtabbuild with no text form in dir, waiting in its closing pause: the
// word is typed and FILE NOT FOUND said.
terminaljob startpause(const scratchdir &dir)
{
    terminaljob job = startinterminal("strtabbuild", dir.path);
    EXPECT_TRUE(typing(job, "p\n") && waitforpause(job));
    return job;
}

TEST(interrupt, thepausetakesawholekey)
{
    const std::vector<std::pair<const char *, const char *>> keys = {
        {"\x1b[A", "up arrow"}, {"\x1bOP", "F1"}, {"\x1b[15~", "F5"}, {"\xC3\xA9", "UTF-8 e acute"}, {"x", "x"}};
    for (const auto &[key, name] : keys) {
        scratchdir dir;
        terminaljob job = startpause(dir);
        EXPECT_TRUE(typing(job, key));
        EXPECT_EQ(nextreport(job), 0);
        EXPECT_EQ(lineflags(job), ICANON | ECHO);
        EXPECT_EQ(unread(job), "") << "after " << name;
        endjob(job);
    }
}

TEST(interrupt, ctrlcinthepausegivestheterminalback)
{
    scratchdir dir;
    terminaljob job = startpause(dir);
    EXPECT_TRUE(typing(job, "\x03"));
    EXPECT_EQ(nextreport(job), 100 + SIGINT);
    EXPECT_EQ(lineflags(job), ICANON | ECHO);
    endjob(job);
}

TEST(interrupt, afterctrlzthepausewaitsforakeyagain)
{
    scratchdir dir;
    terminaljob job = startpause(dir);
    EXPECT_TRUE(typing(job, "\x1a"));
    EXPECT_EQ(nextreport(job), 'S');
    // Stopped, the terminal is the user's again.
    EXPECT_EQ(lineflags(job), ICANON | ECHO);
    // A shell sets the terminal its own way while the job is stopped; going
    // on, the pause must set it up again.
    struct termios shellmode;
    tcgetattr(job.device, &shellmode);
    shellmode.c_lflag |= ICANON | ECHO;
    tcsetattr(job.device, TCSANOW, &shellmode);
    kill(job.tool, SIGCONT);
    EXPECT_TRUE(waitforpause(job));
    EXPECT_TRUE(typing(job, "x"));
    EXPECT_EQ(nextreport(job), 0);
    EXPECT_EQ(lineflags(job), ICANON | ECHO);
    endjob(job);
}

#else

// The console event reaches the tool through a console of its own, which
// this test program attaches to for the moment it sends Ctrl+C.
TEST(interrupt, ctrlcleavestheoldoutputandnotemporaryfile)
{
    for (const midwrite &m : midwrites()) {
        scratchdir dir;
        makeinputs(dir, m);
        putfile(dir / m.output, "old");
        startedtool started = starttool(m.tool, dir.path, "o\n", true, m.args);
        bool begun = waitfortemp(dir, m.output);
        EXPECT_TRUE(begun) << m.tool << " made no temporary file";
        // Ctrl+C reaches every program on the console, this one too, which
        // ignores it until the tool has ended (a program started meanwhile
        // would inherit that).
        SetConsoleCtrlHandler(nullptr, TRUE);
        FreeConsole();
        bool sent = AttachConsole(started.id) && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        DWORD error = GetLastError();
        FreeConsole();
        bool ended = sent && WaitForSingleObject(started.process, 30000) == WAIT_OBJECT_0;
        closeoutput(started);
        waittool(started);
        SetConsoleCtrlHandler(nullptr, FALSE);
        if (!sent)
            GTEST_SKIP() << "no console event could be sent (error " << error << ")";
        EXPECT_TRUE(ended) << m.tool << " went on after Ctrl+C";
        EXPECT_TRUE(getfile(dir / m.output) == "old") << m.tool;
        EXPECT_FALSE(holdstemp(dir, m.output)) << m.tool;
    }
}

#endif

}  // namespace
