// megtool's progress line for long work: drawn in place on the terminal that
// standard error is, erased before any other line and when the work ends,
// and never written to a file or a pipe. The runs set megtool's two test
// knobs to 0, so that a run of a few hundred entries draws its line as often
// as the meter looks: MEGTOOL_PROGRESS_AFTER_MS (the second before the first
// line) and MEGTOOL_PROGRESS_EVERY_MS (the tenth of a second between lines).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "tests/archive_fixtures.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"
#include "common/workmeter.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

TEST(progress, lineshowsentriesbytespercentageandrate)
{
    const std::uint64_t mib = 1024 * 1024;
    struct linecase {
        workmeter figures;
        std::uint64_t elapsed;
        const char *line;
    } cases[] = {
        {{12034, 20000, 43201331, 67 * mib}, 1070, "12034/20000 entries, 41.2/67.0 MiB, 61%, 38.5 MiB/s"},
        // a total not known is left out; the percentage follows the entries then
        {{5, 10, 1024 * mib, 0}, 1000, "5/10 entries, 1.0 GiB, 50%, 1.0 GiB/s"},
        {{12, 0, 3072, 0}, 2000, "12 entries, 3.0 KiB, 1.5 KiB/s"},
        // 100% only once all is done, whatever the rounding
        {{3, 3, 999999, 1000000}, 0, "3/3 entries, 976.6/976.6 KiB, 99%"},
        {{3, 3, 1000000, 1000000}, 0, "3/3 entries, 976.6/976.6 KiB, 100%"},
        {{0, 0, 0, 0}, 0, "0 entries, 0.0 KiB"},
    };
    for (const linecase &c : cases)
        EXPECT_EQ(workline(c.figures, c.elapsed), c.line);
}

// The workloads: a few hundred entries, so that the meter looks several
// times (once every meterentries entries).
constexpr int entrycount = 200;

void makeworkloads(const scratchdir &dir)
{
    std::vector<megentry> entries, refused;
    std::vector<strentry> strings;
    std::string list = std::to_string(entrycount) + "\r\n";
    std::string text = list, po;
    fs::create_directories(dir / "p");
    for (int i = 0; i < entrycount; ++i) {
        std::string name = "e" + std::to_string(i);
        entries.push_back({1, name, std::string(1000, 'b')});
        refused.push_back({1, i == 150 ? "../up" : name, "b"});
        strings.push_back({1, name, u"value"});
        list += "1 " + name + "\r\n";
        text += "1 " + name + " value\r\n";
        po += "#. tag 1\nmsgctxt \"" + name + "\"\nmsgid \"value\"\nmsgstr \"\"\n\n";
        putfile(dir / "p" / name, std::string(1000, 'p'));
    }
    putfile(dir / "a.meg", megbytes(entries));
    putfile(dir / "r.meg", megbytes(refused));
    putfile(dir / "p" / "!!!LIST!!!.TXT", list);
    putfile(dir / "t.dat", tablebytes(strings));
    putfile(dir / "t.txt", text);
    putfile(dir / "t.po", po);
}

// A run of each command that works through entrycount entries, and what its
// line looks like: the entries done of all and the bytes done (of all, but
// for pack, which learns each file's size only as it opens it).
struct workcase {
    std::vector<std::string> args;
    const char *line;
};

const workcase workcases[] = {
    {{"unpack", "a.meg"}, R"((\d+)/200 entries, \d+\.\d/195\.3 KiB, \d+%(, \d+\.\d [KMG]iB/s)?)"},
    {{"pack", "p", "-o", "p2.meg"}, R"((\d+)/200 entries, \d+\.\d KiB, \d+%(, \d+\.\d [KMG]iB/s)?)"},
    {{"dump", "t.dat", "-o", "t2.txt"}, R"((\d+)/200 entries, \d+\.\d/\d+\.\d KiB, \d+%(, \d+\.\d [KMG]iB/s)?)"},
    {{"build", "t.txt", "-o", "t2.dat"}, R"((\d+)/200 entries, \d+\.\d/\d+\.\d KiB, \d+%(, \d+\.\d [KMG]iB/s)?)"},
    // a PO file tells no count before its entries are read
    {{"build", "t.po", "-o", "t3.dat"}, R"((\d+) entries, \d+\.\d/\d+\.\d KiB, \d+%(, \d+\.\d [KMG]iB/s)?)"},
};

// The knobs for the runs megtool starts from here on, as 0 or every; unset,
// megtool waits its second, and its tenth between lines.
void setknobs(bool set, const char *every = "0")
{
    const std::pair<const char *, const char *> knobs[] = {{"MEGTOOL_PROGRESS_AFTER_MS", "0"},
                                                           {"MEGTOOL_PROGRESS_EVERY_MS", every}};
    for (const auto &[knob, value] : knobs) {
#ifdef _WIN32
        SetEnvironmentVariableA(knob, set ? value : nullptr);
#else
        if (set)
            setenv(knob, value, 1);
        else
            unsetenv(knob);
#endif
    }
}

// Into a file or a pipe, nothing of it: standard error holds what it always
// held, whatever the knobs say.
TEST(progress, nothingreachesafile)
{
    for (const workcase &c : workcases) {
        scratchdir dir;
        makeworkloads(dir);
        setknobs(true);
        toolresult result = runmegtool(dir.path, c.args);
        setknobs(false);
        EXPECT_EQ(result.status, 0) << c.args[0];
        EXPECT_EQ(result.err, "") << c.args[0];
    }
}

#ifndef _WIN32

// A terminal's bytes as the progress line's draws and the other text
// between them: each draw goes back to the start of the line, writes its
// text and erases the rest of the line; an empty one erases the line.
struct terminaltext {
    std::vector<std::string> drawn;  // the texts drawn, in order, erasures left out
    std::string other;               // everything else, in order
    bool glued = false;              // other text came while a line was shown
    bool leftshown = false;          // a line was still shown at the end
};

terminaltext readterminal(const std::string &bytes)
{
    terminaltext read;
    static const std::regex draw("\r([^\r\n\x1B]*)\x1B\\[K");
    bool shown = false;
    std::size_t at = 0;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), draw); it != std::sregex_iterator(); ++it) {
        std::size_t start = static_cast<std::size_t>(it->position());
        if (start > at) {
            read.other += bytes.substr(at, start - at);
            read.glued = read.glued || shown;
        }
        std::string text = (*it)[1];
        shown = !text.empty();
        if (shown)
            read.drawn.push_back(text);
        at = start + static_cast<std::size_t>(it->length());
    }
    if (at < bytes.size()) {
        read.other += bytes.substr(at);
        read.glued = read.glued || shown;
    }
    read.leftshown = shown && at == bytes.size();
    return read;
}

// Each draw is a line of the command's shape with more entries than the one
// before it, none past all; more than one was drawn, and none is left.
void expectlines(const terminaltext &read, const char *shape, const std::string &what)
{
    const std::regex line(shape);
    EXPECT_GE(read.drawn.size(), 2u) << what;
    unsigned long before = 0;
    for (const std::string &text : read.drawn) {
        std::smatch figures;
        if (!std::regex_match(text, figures, line)) {
            ADD_FAILURE() << what << ": the line \"" << text << "\"";
            continue;
        }
        unsigned long entries = std::stoul(figures[1]);
        EXPECT_GT(entries, before) << what << ": " << text;
        EXPECT_LE(entries, static_cast<unsigned long>(entrycount)) << what << ": " << text;
        before = entries;
    }
    EXPECT_FALSE(read.glued) << what << ": a line was written after a shown progress line";
    EXPECT_FALSE(read.leftshown) << what << ": the progress line was not erased at the end";
}

struct terminalrun {
    int status = -1;
    std::string terminal;  // what was written to the terminal, as it was written
};

// Runs megtool in dir with standard error, and with bothstreams standard
// output too, on a new pseudo-terminal that passes bytes as they are (no
// line feed made CR LF); else standard output is the null device.
terminalrun onterminal(const scratchdir &dir, const std::vector<std::string> &args, bool bothstreams = false)
{
    terminalrun run;
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    int device = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    struct termios raw;
    tcgetattr(device, &raw);
    cfmakeraw(&raw);
    tcsetattr(device, TCSANOW, &raw);
    std::vector<std::string> words;
    std::vector<char *> argv = toolargv("megtool", args, words);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = bothstreams ? device : open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || chdir(dir.path.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(device, 2);
        close(terminal);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(device);
    // Read as it comes, so that a full terminal never holds the run up; the
    // terminal reads as ended (EIO) once the run has closed its side.
    char block[4096];
    for (ssize_t got; (got = read(terminal, block, sizeof block)) > 0;)
        run.terminal.append(block, static_cast<std::size_t>(got));
    close(terminal);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

TEST(progress, eachcommanddrawsitslineinplaceanderasesit)
{
    for (const workcase &c : workcases) {
        scratchdir dir;
        makeworkloads(dir);
        setknobs(true);
        terminalrun run = onterminal(dir, c.args);
        setknobs(false);
        EXPECT_EQ(run.status, 0) << c.args[0];
        terminaltext read = readterminal(run.terminal);
        expectlines(read, c.line, c.args[0]);
        EXPECT_EQ(read.other, "") << c.args[0];
    }
    // The work is what it is without the line; and within the time between
    // two lines, there is one.
    scratchdir dir;
    makeworkloads(dir);
    setknobs(true, "600000");
    terminalrun run = onterminal(dir, {"unpack", "a.meg"});
    setknobs(false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(getfile(dir / "a" / "e199"), std::string(1000, 'b'));
    terminaltext read = readterminal(run.terminal);
    EXPECT_EQ(read.drawn.size(), 1u);
    EXPECT_FALSE(read.leftshown);
}

// A line about a refused entry, on standard error, and the lines megtool
// writes to standard output when that is the same terminal: each begins on
// an erased line, and the progress line comes back after it.
TEST(progress, otherlinesareneverglued)
{
    const char *shape = workcases[0].line;
    struct gluecase {
        std::vector<std::string> args;
        bool bothstreams;
        int status;
        std::string other;  // what else the terminal shows
        bool comesback;     // whether the work goes on after the last such line
    } cases[] = {
        {{"unpack", "r.meg"}, false, 1,
         "megtool: refused entry 150 \"../up\" of r.meg: the name would leave the directory\n", true},
        {{"unpack", "a.meg", "-C", "sel", "e199"}, true, 0,
         "number of files: 200\nextracted 1 of the 1 names given\n", false},
    };
    for (const gluecase &c : cases) {
        scratchdir dir;
        makeworkloads(dir);
        setknobs(true);
        terminalrun run = onterminal(dir, c.args, c.bothstreams);
        setknobs(false);
        EXPECT_EQ(run.status, c.status) << c.args[1];
        terminaltext read = readterminal(run.terminal);
        EXPECT_EQ(read.other, c.other) << c.args[1];
        // 195.3 is a.meg's; r.meg's bodies are a byte each
        expectlines(read, c.args[1] == "r.meg" ? R"((\d+)/200 entries, \d+\.\d/0\.2 KiB, \d+%(, .*)?)" : shape,
                    c.args[1]);
        if (c.comesback) {
            EXPECT_FALSE(readterminal(run.terminal.substr(run.terminal.rfind('\n'))).drawn.empty())
                << c.args[1] << ": the line did not come back";
        }
    }
}

TEST(progress, nolinewhereitwouldnotbelong)
{
    struct quietcase {
        std::vector<std::string> args;
        bool knobs;
        bool bothstreams;
        const char *why;
    } cases[] = {
        {{"unpack", "-q", "a.meg"}, true, false, "-q"},
        {{"-q", "dump", "t.dat", "-o", "t2.txt"}, true, false, "-q before the command"},
        // a run done within the second that megtool waits
        {{"unpack", "a.meg"}, false, false, "a short run"},
        // the output is on standard output, which is the terminal
        {{"dump", "t.dat", "-o", "-"}, true, true, "dump -o - to the terminal"},
    };
    for (const quietcase &c : cases) {
        scratchdir dir;
        makeworkloads(dir);
        setknobs(c.knobs);
        terminalrun run = onterminal(dir, c.args, c.bothstreams);
        setknobs(false);
        EXPECT_EQ(run.status, 0) << c.why;
        EXPECT_EQ(run.terminal, c.bothstreams ? getfile(dir / "t.txt") : "") << c.why;
    }
}

#else

// A console screen of its own for each test, for megtool's standard error;
// under Wine there is a console only when CTest starts this program through
// consolerun.sh, and without one these tests are skipped.
class console : public testing::Test {
protected:
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE screen = INVALID_HANDLE_VALUE;
    HANDLE nul = INVALID_HANDLE_VALUE;

    void SetUp() override
    {
        screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (screen == INVALID_HANDLE_VALUE)
            GTEST_SKIP() << "no console (CTest runs this program at one through consolerun.sh)";
        nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        setknobs(false);
        for (HANDLE handle : {screen, nul})
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
    }

    // megtool started in dir with args, standard output to out and standard
    // error to the screen.
    startedtool start(const scratchdir &dir, const std::vector<std::string> &args, HANDLE out)
    {
        return startwith(toolpath("megtool"), dir.path, nul, out, args, screen);
    }

    // Row row of the screen, without the blanks after it.
    std::string row(SHORT row)
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(screen, &info))
            return "(no screen buffer)";
        std::string text(static_cast<std::size_t>(info.dwSize.X), ' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterA(screen, &text[0], static_cast<DWORD>(text.size()), COORD{0, row}, &got);
        text.resize(got);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    SHORT cursorrow()
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        return GetConsoleScreenBufferInfo(screen, &info) ? info.dwCursorPosition.Y : -1;
    }
};

// The line is seen while megtool works: its per-entry lines (-v) go into a
// pipe that is not read until the line is on the screen, so megtool waits
// in the middle of its work once the pipe is full. Once it has ended, the
// line is gone.
TEST_F(console, thelineisdrawnandgoneattheend)
{
    // Far more per-entry lines than a pipe holds.
    std::vector<megentry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.push_back({1, std::string(100, 'n') + std::to_string(i), "b"});
    scratchdir dir;
    putfile(dir / "a.meg", megbytes(entries));
    HANDLE reading = nullptr, writing = nullptr;
    ASSERT_TRUE(CreatePipe(&reading, &writing, &inherited, 0));
    SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    setknobs(true);
    startedtool started = start(dir, {"unpack", "-v", "a.meg"}, writing);
    CloseHandle(writing);
    const std::regex line(R"((\d+)/3000 entries, \d+\.\d/2\.9 KiB, \d+%(, \d+\.\d [KMG]iB/s)?)");
    std::string shown;
    for (int wait = 0; wait < 600 && !std::regex_match(shown = row(cursorrow()), line); ++wait)
        Sleep(50);
    EXPECT_TRUE(std::regex_match(shown, line)) << "the screen shows \"" << shown << "\"";
    char block[4096];
    DWORD got = 0;
    while (ReadFile(reading, block, sizeof block, &got, nullptr) && got > 0) {
    }
    CloseHandle(reading);
    EXPECT_EQ(waittool(started), 0);
    EXPECT_EQ(cursorrow(), 0);
    EXPECT_EQ(row(0), "");
}

// A problem line starts at the start of its row, not after a half progress
// line, and nothing of the line is left below it at the end.
TEST_F(console, aproblemlineisnotgluedtotheline)
{
    scratchdir dir;
    makeworkloads(dir);
    HANDLE out = CreateFileW((dir / "out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    setknobs(true);
    startedtool started = start(dir, {"unpack", "r.meg"}, out);
    EXPECT_EQ(waittool(started), 1);
    CloseHandle(out);
    EXPECT_EQ(row(0), "megtool: refused entry 150 \"../up\" of r.meg: the name would leave the directory");
    EXPECT_EQ(cursorrow(), 1);
    EXPECT_EQ(row(1), "");
}

#endif

}  // namespace
