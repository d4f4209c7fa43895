// What the four tools share around their work, one table over all four: no
// word typed does nothing, an existing output is replaced whole, an output
// that cannot be put in place leaves nothing behind, an input that is not a
// regular file is not read, the two that read text take it as Windows
// editors save it, on Windows a BASE that names a device is refused and the
// closing pause starts no program, a closed console output does not stop the
// work, what the user set on the old output (permission bits, read-only, a
// link) stays, and the longest base name works.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "tests/archive_fixtures.h"
#include "tests/reasons.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

struct frame {
    const char *tool;
    std::string prompt;
    std::vector<std::pair<std::string, std::string>> inputs;  // files (with a '/' for BASE's own) made first; read first first
    std::string output;                                       // the file the tool writes, under BASE "o"
    std::string written;                                      // its bytes for the inputs
    std::string emptybase;                                    // its input for BASE "", if it has one
    bool readstext = false;                                   // its first input is a text file: the list file or the text form
};

// The four tools under BASE base, "o" unless a test needs another.
std::vector<frame> frames(const std::string &base = "o")
{
    const std::string &o = base;
    return {
        {"arcunpack", "input filename (without .meg): ", {{o + ".meg", megbytes({{1, "x", "new"}})}},
         o + "/!!!LIST!!!.TXT", "1\r\n1 x\r\n", ".meg"},
        {"arcpack", "output filename (without .meg): ", {{o + "/!!!LIST!!!.TXT", "1\r\n3 a\r\n"}, {o + "/a", "new"}},
         o + ".meg", megbytes({{3, "a", "new"}}), "", true},
        {"strtabdump", "input filename (without .dat): ", {{o + ".dat", tablebytes({{1, "k", u"v"}})}}, o + ".txt",
         "1\r\n1 k v\r\n", ".dat"},
        {"strtabbuild", "output filename (without .dat): ", {{o + ".txt", "1\r\n3 k v\r\n"}}, o + ".dat",
         tablebytes({{3, "k", u"v"}}), ".txt", true},
    };
}

void makeinputs(const scratchdir &dir, const frame &f)
{
    for (const auto &input : f.inputs) {
        fs::create_directories((dir / input.first).parent_path());
        putfile(dir / input.first, input.second);
    }
}

// Every file and directory below dir, sorted, one per line.
std::string tree(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &item : fs::recursive_directory_iterator(dir))
        names.push_back(item.path().lexically_relative(dir).generic_string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const auto &name : names)
        listing += name + "\n";
    return listing;
}

TEST(consoleframe, nowordtypeddoesnothing)
{
    for (const frame &f : frames()) {
        scratchdir dir;
        makeinputs(dir, f);
        // An input named by the empty word must not be taken for BASE "".
        if (!f.emptybase.empty())
            putfile(dir / f.emptybase, f.inputs[0].second);
        std::string before = tree(dir.path);
        for (const char *typed : {"", " \r\n\t"})
            EXPECT_EQ(runtool(f.tool, dir.path, typed), f.prompt + "\n") << f.tool;
        EXPECT_EQ(tree(dir.path), before) << f.tool;
    }
}

TEST(consoleframe, replacesanexistingoutputwhole)
{
    for (const frame &f : frames()) {
        // The same run beside no old output shows which files the run makes.
        scratchdir fresh;
        makeinputs(fresh, f);
        runtool(f.tool, fresh.path, "o\n");
        scratchdir dir;
        makeinputs(dir, f);
        fs::create_directories((dir / f.output).parent_path());
        putfile(dir / f.output, std::string(1000, 'x'));
        runtool(f.tool, dir.path, "o\n");
        EXPECT_EQ(getfile(dir / f.output), f.written) << f.tool;
        fs::path outputdir = fs::path(f.output).parent_path();
        EXPECT_EQ(listdir(dir / outputdir.string()), listdir(fresh / outputdir.string())) << f.tool;
    }
}

// A directory in the output's place: the tool says it is not replaced, and
// no temporary file is made beside it.
TEST(consoleframe, anoutputthatcannotbeputinplaceleavesnothing)
{
    for (const frame &f : frames()) {
        scratchdir dir;
        makeinputs(dir, f);
        fs::create_directories(dir / f.output);
        std::string before = tree(dir.path);
        std::string said = runtool(f.tool, dir.path, "o\n");
        std::string output = fs::path(f.output).make_preferred().string();
        EXPECT_NE(said.find(output + " is not a regular file: it is not replaced\n"), std::string::npos)
            << f.tool << " said:\n" << said;
        EXPECT_EQ(tree(dir.path), before) << f.tool;
    }
}

// An input that is not there: the tools' own FILE NOT FOUND, then what was
// looked for and the system's reason, and for a word typed with the suffix
// already (in any case), that the suffix is added to it.
TEST(consoleframe, filenotfoundsayswhatwaslookedfor)
{
    for (const frame &f : frames()) {
        const std::string &suffix = f.emptybase;  // the suffix of the input, for the tools of fixed wording
        if (suffix.empty())
            continue;
        scratchdir dir;
        EXPECT_EQ(runtool(f.tool, dir.path, "o\n"), f.prompt + "FILE NOT FOUND\no" + suffix + nosuchfile() + "\n") << f.tool;
        std::string typed = "o" + std::string(suffix == ".txt" ? ".TXT" : suffix);
        EXPECT_EQ(runtool(f.tool, dir.path, typed + "\n"),
                  f.prompt + "FILE NOT FOUND\n" + typed + suffix + nosuchfile() + " (the name typed already ends in " +
                      suffix + ", which is added to it)\n")
            << f.tool;
    }
}

// Editors on Windows save text with a byte order mark. The UTF-8 one is
// skipped; a file saved as UTF-16 gets one line and nothing is written.
TEST(consoleframe, byteordermarks)
{
    for (const frame &f : frames()) {
        if (!f.readstext)
            continue;
        const std::string &text = f.inputs[0].second;
        std::string utf16le, utf16be;
        for (char c : text) {
            utf16le += std::string{c, '\0'};
            utf16be += std::string{'\0', c};
        }
        {
            scratchdir plain, marked;
            makeinputs(plain, f);
            makeinputs(marked, f);
            putfile(marked / f.inputs[0].first, "\xEF\xBB\xBF" + text);
            EXPECT_EQ(runtool(f.tool, marked.path, "o\n"), runtool(f.tool, plain.path, "o\n")) << f.tool;
            EXPECT_EQ(getfile(marked / f.output), f.written) << f.tool;
        }
        for (const std::string &saved : {"\xFF\xFE" + utf16le, "\xFE\xFF" + utf16be}) {
            scratchdir dir;
            makeinputs(dir, f);
            putfile(dir / f.inputs[0].first, saved);
            std::string before = tree(dir.path);
            std::string input = fs::path(f.inputs[0].first).make_preferred().string();
            EXPECT_EQ(runtool(f.tool, dir.path, "o\n"),
                      f.prompt + input + " is saved as UTF-16: save it as ANSI or UTF-8\n")
                << f.tool;
            EXPECT_EQ(tree(dir.path), before) << f.tool;
        }
    }
}

#ifdef _WIN32
// A BASE that names a device would have a tool read or write the device
// (strtabbuild would wait for the console to end its text form). Every tool
// refuses the plainest ones; the builder shows the rest of the rule.
TEST(consoleframe, refusesabasethatnamesadevice)
{
    for (const frame &f : frames()) {
        std::vector<std::string> typed = {"con", "sub\\NUL.txt"};
        if (std::string(f.tool) == "strtabbuild")
            typed.insert(typed.end(), {"com1", "Lpt9", "aux", "prn.x.y", "CONIN$", "conout$", "clock$", "sub/con",
                                       "c:aux"});
        for (const std::string &base : typed) {
            scratchdir dir;
            makeinputs(dir, f);
            fs::create_directory(dir / "sub");
            std::string before = tree(dir.path);
            EXPECT_EQ(runtool(f.tool, dir.path, base + "\n"),
                      f.prompt + base + " names a device, not a file: type another name\n")
                << f.tool;
            EXPECT_EQ(tree(dir.path), before) << f.tool << " " << base;
        }
    }
}

// With COMSPEC unset, a command interpreter that the C library looks up by
// name is the cmd.exe in the working directory. The closing pause starts no
// program at all: the planted one leaves no mark, and every tool ends.
TEST(consoleframe, theclosingpausestartsnoprogram)
{
    std::vector<wchar_t> comspec(32768);
    DWORD length = GetEnvironmentVariableW(L"COMSPEC", comspec.data(), static_cast<DWORD>(comspec.size()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"COMSPEC", nullptr));  // the tools inherit this environment
    {
        // The planted program, started by name in its directory, does leave its mark.
        scratchdir dir;
        fs::copy_file(toolpath("plantedcmd"), dir / "cmd.exe");
        EXPECT_EQ(launchwith(dir / "cmd.exe", dir.path, nullptr, nullptr), 0);
        EXPECT_EQ(getfile(dir / "planted-cmd-ran"), (dir / "cmd.exe").string() + "\n");
    }
    for (const frame &f : frames()) {
        scratchdir dir;
        makeinputs(dir, f);
        fs::copy_file(toolpath("plantedcmd"), dir / "cmd.exe");
        runtool(f.tool, dir.path, "o\n");
        EXPECT_EQ(getfile(dir / f.output), f.written) << f.tool;
        EXPECT_FALSE(fs::exists(dir / "planted-cmd-ran"))
            << f.tool << " started the planted cmd.exe with:\n" << getfile(dir / "planted-cmd-ran");
    }
    if (length > 0 && length < comspec.size())
        SetEnvironmentVariableW(L"COMSPEC", comspec.data());
}

// What Explorer shows under a program's Properties: one product and version
// for all four and megtool, and what each one does.
TEST(consoleframe, carriesaversionresource)
{
    std::vector<std::string> tools = {"megtool"};
    for (const frame &f : frames())
        tools.push_back(f.tool);
    std::set<std::string> descriptions;
    for (const std::string &tool : tools) {
        std::wstring program = toolpath(tool).native();
        DWORD size = GetFileVersionInfoSizeW(program.c_str(), nullptr);
        ASSERT_GT(size, 0u) << tool << " has no version resource";
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data())) << tool;
        auto value = [&](const std::string &name) {
            void *text = nullptr;
            UINT length = 0;
            std::string path = "\\StringFileInfo\\040904B0\\" + name;
            if (!VerQueryValueA(info.data(), path.c_str(), &text, &length) || length == 0)
                return std::string("(none)");
            return std::string(static_cast<const char *>(text));
        };
        EXPECT_EQ(value("ProductName"), MEGTOOLS_NAME) << tool;
        EXPECT_EQ(value("ProductVersion"), MEGTOOLS_VERSION) << tool;
        EXPECT_EQ(value("FileVersion"), MEGTOOLS_VERSION) << tool;
        EXPECT_EQ(value("OriginalFilename"), tool + ".exe");
        descriptions.insert(value("FileDescription"));
        void *fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &fixed, &length) && length >= sizeof(VS_FIXEDFILEINFO));
        const VS_FIXEDFILEINFO &numbers = *static_cast<const VS_FIXEDFILEINFO *>(fixed);
        auto fournumbers = [](DWORD high, DWORD low) {
            return std::to_string(HIWORD(high)) + "," + std::to_string(LOWORD(high)) + "," +
                   std::to_string(HIWORD(low)) + "," + std::to_string(LOWORD(low));
        };
        EXPECT_EQ(fournumbers(numbers.dwFileVersionMS, numbers.dwFileVersionLS), MEGTOOLS_RCVERSION) << tool;
        EXPECT_EQ(fournumbers(numbers.dwProductVersionMS, numbers.dwProductVersionLS), MEGTOOLS_RCVERSION) << tool;
    }
    descriptions.erase("(none)");
    EXPECT_EQ(descriptions.size(), tools.size());
}
#endif

// The input that the tool reads first is something else than a regular
// file: one line, read from nothing, waited on for nothing, and no file is
// made or changed.
TEST(consoleframe, aninputthatisnotaregularfileisnotread)
{
    std::vector<std::pair<const char *, void (*)(const fs::path &)>> kinds = {
        {"a directory", [](const fs::path &input) { fs::create_directory(input); }},
#ifndef _WIN32
        // FIFOs and links cannot be made from a program under Wine.
        {"a FIFO", [](const fs::path &input) { ASSERT_EQ(mkfifo(input.c_str(), 0666), 0); }},
        {"a link to an endless device", [](const fs::path &input) { fs::create_symlink("/dev/zero", input); }},
#endif
    };
    for (const frame &f : frames()) {
        for (const auto &kind : kinds) {
            scratchdir dir;
            makeinputs(dir, f);
            const std::string &input = f.inputs[0].first;
            fs::remove(dir / input);
            kind.second(dir / input);
            fs::create_directories(dir / "o");  // arcunpack makes BASE before it looks for its input
            std::string before = tree(dir.path);
            EXPECT_EQ(runtool(f.tool, dir.path, "o\n"),
                      f.prompt + fs::path(input).make_preferred().string() + " is not a regular file\n")
                << f.tool << ", " << kind.first;
            EXPECT_EQ(tree(dir.path), before) << f.tool << ", " << kind.first;
        }
    }
}

// Standard output closed before the tool writes its prompt, as when it is
// piped into a program that has ended: the tool still does all its work.
TEST(consoleframe, aclosedoutputdoesnotstopthework)
{
    for (const frame &f : frames()) {
        scratchdir dir;
        makeinputs(dir, f);
        startedtool started = starttool(f.tool, dir.path, "o\n");
        closeoutput(started);
        EXPECT_EQ(waittool(started), 0) << f.tool;
        EXPECT_EQ(getfile(dir / f.output), f.written) << f.tool;
    }
}

#ifndef _WIN32
TEST(consoleframe, thenewoutputkeepstheoldonespermissionbits)
{
    for (fs::perms bits : {fs::perms(0640), fs::perms(0604), fs::perms(0777)}) {
        for (const frame &f : frames()) {
            scratchdir dir;
            makeinputs(dir, f);
            fs::create_directories((dir / f.output).parent_path());
            putfile(dir / f.output, "old");
            fs::permissions(dir / f.output, bits);
            runtool(f.tool, dir.path, "o\n");
            EXPECT_EQ(getfile(dir / f.output), f.written) << f.tool;
            EXPECT_EQ(fs::status(dir / f.output).permissions(), bits) << f.tool;
        }
    }
}
#endif

// Read-only by its bits (the tests may run as root, who could write it
// anyway) or by the read-only attribute on Windows.
TEST(consoleframe, areadonlyoutputisnotreplaced)
{
    for (const frame &f : frames()) {
        scratchdir dir;
        makeinputs(dir, f);
        fs::create_directories((dir / f.output).parent_path());
        putfile(dir / f.output, "old");
        const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        fs::permissions(dir / f.output, writable, fs::perm_options::remove);
        std::string before = tree(dir.path);
        std::string said = runtool(f.tool, dir.path, "o\n");
        std::string output = fs::path(f.output).make_preferred().string();
        EXPECT_NE(said.find(output + " is read-only: it is not replaced\n"), std::string::npos)
            << f.tool << " said:\n" << said;
        EXPECT_EQ(getfile(dir / f.output), "old") << f.tool;
        EXPECT_EQ(tree(dir.path), before) << f.tool;
        fs::permissions(dir / f.output, fs::perms::owner_write, fs::perm_options::add);
    }
}

// The output is a relative link into another directory, to a second link
// that names the file by its full path: both links stay, and the file at the
// end is replaced, with no temporary file left in either directory. Inside
// BASE, where a link may lead anywhere, the list file replaces a link in its
// place by name and leaves the file it led to as it was.
TEST(consoleframe, alinkedoutputstaysalinkandthefileitleadstoisreplaced)
{
    for (const frame &f : frames()) {
        scratchdir dir;
        makeinputs(dir, f);
        fs::path output = dir / f.output;
        fs::create_directories(output.parent_path());
        fs::create_directory(dir / "elsewhere");
        putfile(dir / "elsewhere" / "kept", "old");
        std::error_code error;
        fs::create_symlink(dir / "elsewhere" / "kept", dir / "elsewhere" / "hop", error);
        fs::path hop = fs::relative(dir / "elsewhere" / "hop", output.parent_path());
        fs::create_symlink(hop, output, error);
        if (!fs::is_symlink(output))
            GTEST_SKIP() << "no symbolic links can be made here (Wine makes none)";
        runtool(f.tool, dir.path, "o\n");
        bool inbase = std::string(f.tool) == "arcunpack";
        EXPECT_EQ(getfile(dir / "elsewhere" / "kept"), inbase ? "old" : f.written) << f.tool;
        EXPECT_EQ(fs::is_symlink(output), !inbase) << f.tool;
        if (inbase)
            EXPECT_EQ(getfile(output), f.written) << f.tool;
        else
            EXPECT_EQ(fs::read_symlink(output, error), hop) << f.tool;
        EXPECT_EQ(listdir(dir / "elsewhere"), "hop\nkept\n") << f.tool;
        EXPECT_EQ(tree(dir.path).find(".unfinished-"), std::string::npos) << f.tool;
    }
}

// BASE of 248 bytes makes outputs of 252, within the 255 bytes a name may
// have: the temporary file's name must fit too.
TEST(consoleframe, thelongestbasenameworks)
{
    const std::string base(248, 'b');
    for (const frame &f : frames(base)) {
        scratchdir fresh;
        makeinputs(fresh, f);
        runtool(f.tool, fresh.path, base + "\n");
        EXPECT_EQ(getfile(fresh / f.output), f.written) << f.tool;
        // With an old output in the place of the new.
        scratchdir dir;
        makeinputs(dir, f);
        fs::create_directories((dir / f.output).parent_path());
        putfile(dir / f.output, "old");
        runtool(f.tool, dir.path, base + "\n");
        EXPECT_EQ(getfile(dir / f.output), f.written) << f.tool;
        fs::path outputdir = fs::path(f.output).parent_path();
        EXPECT_EQ(listdir(dir / outputdir.string()), listdir(fresh / outputdir.string())) << f.tool;
    }
}

}  // namespace

namespace {

// Names, keys and paths with bytes a console takes for commands: every line
// that shows one shows each byte below 0x20 and 0x7F as '?', and one longer
// than 200 bytes cut, with its length; the files keep the exact bytes.
TEST(consoleframe, showsnocontrolbytefromafile)
{
    const std::string esc = "a\x1B[2J\x1B[1;1Hb";  // clear the screen, then write at the top
    const std::string escshown = "a?[2J?[1;1Hb";
    const std::string longname = "x/" + std::string(298, 'n');
    const std::string longshown = "x/" + std::string(198, 'n') + "... (300 bytes)";
    const std::string sep(1, fs::path::preferred_separator == '\\' ? '\\' : '/');
    struct hostile {
        const char *what;
        const char *tool;
        std::vector<std::pair<std::string, std::string>> inputs;  // as in frames()
        std::string typed;
        std::string said;  // after the prompt
        bool posixonly;    // Windows file names cannot hold control bytes
    } cases[] = {
        {"an extracted name", "arcunpack", {{"o.meg", megbytes({{1, esc, "body"}})}}, "o\n",
         "number of files: 1\nextracting: " + escshown + "\n", true},
        {"a refused name", "arcunpack", {{"o.meg", megbytes({{1, "..\x1B]0;owned\x07/x", ""}})}}, "o\n",
         "number of files: 1\nrefused entry 0 \"..?]0;owned?/x\": the name would leave the directory\n", false},
        {"a long refused name", "arcunpack", {{"o.meg", megbytes({{1, longname, ""}})}}, "o\n",
         "number of files: 1\nrefused entry 0 \"" + longshown + "\": the name would leave the directory\n", false},
        {"a packed name", "arcpack", {{"o/!!!LIST!!!.TXT", "1\r\n5 " + esc + "\r\n"}, {"o/" + esc, "body"}}, "o\n",
         "writing: o" + sep + escshown + "\n", true},
        {"a name whose file is missing", "arcpack", {{"o/!!!LIST!!!.TXT", "1\r\n5 " + esc + "\r\n"}}, "o\n",
         "cannot open o" + sep + escshown + nosuchfile() + "\n", true},
        {"a name the packer refuses", "arcpack", {{"o/!!!LIST!!!.TXT", "1\r\n5 " + longname + "\x7F\r\n"}}, "o\n",
         "refused entry 0 \"" + longshown.substr(0, 200) + "... (301 bytes)\": the name would leave the directory\n",
         false},
        {"a key the text form cannot carry", "strtabdump", {{"o.dat", tablebytes({{1, esc + " x", u"v"}})}}, "o\n",
         "cannot carry entry 0 \"" + escshown + " x\" in o.txt: the key holds whitespace\n", false},
        {"a path the user typed", "strtabbuild", {{"o\x1B.txt", "1\r\nno tag\r\n"}}, "o\x1B\n",
         "line 2 of o?.txt does not start with a tag\n", true},
    };
    for (const auto &c : cases) {
#ifdef _WIN32
        if (c.posixonly)
            continue;
#endif
        scratchdir dir;
        makeinputs(dir, frame{c.tool, "", c.inputs, "", "", ""});
        std::string said = runtool(c.tool, dir.path, c.typed);
        std::string prompt;
        for (const frame &f : frames())
            if (f.tool == std::string(c.tool))
                prompt = f.prompt;
        EXPECT_EQ(said, prompt + c.said) << c.what;
        EXPECT_TRUE(std::none_of(said.begin(), said.end(), [](char b) { return (b >= 0 && b < 0x20 && b != '\n') || b == 0x7F; }))
            << c.what;
    }
    // The files keep the exact bytes.
#ifndef _WIN32
    scratchdir dir;
    putfile(dir / "o.meg", megbytes({{1, esc, "body"}}));
    runtool("arcunpack", dir.path, "o\n");
    EXPECT_EQ(getfile(dir / "o" / esc), "body");
    EXPECT_EQ(getfile(dir / "o" / "!!!LIST!!!.TXT"), "1\r\n1 " + esc + "\r\n");
#endif
}

}  // namespace
