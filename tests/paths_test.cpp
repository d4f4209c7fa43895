// Names and paths as Windows users give them. A file dropped on a tool
// (one argument naming what it reads) is worked on in its own folder, on
// every system. On Windows: on a double-byte ANSI code page (932, Japanese)
// the name rules look at whole characters, so a second byte that is '\' or
// '|' is no separator and no forbidden byte; megtool opens paths of any
// characters, never a lookalike the ANSI code page has; absolute paths past
// MAX_PATH work; each program carries its application manifest.
//
// Wine takes a program's ANSI code page from the locale it starts in, and a
// program cannot change it for the programs it starts: CTest runs the
// doublebyte cases in a program of their own, started in a Japanese locale
// (cmake/winerun.sh), and the others in the default one, code page 1252.
#include <gtest/gtest.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/archive_fixtures.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

struct droptool {
    const char *tool;
    std::string prompt;
    std::vector<std::pair<std::string, std::string>> inputs;  // in the folder of the dropped input, read first first
    std::string dropped;                                      // the first input, or its directory
    std::string output;
    std::string written;
};

std::vector<droptool> droptools()
{
    return {
        {"arcunpack", "input filename (without .meg): ", {{"o.meg", megbytes({{1, "x", "new"}})}}, "o.meg",
         "o/!!!LIST!!!.TXT", "1\r\n1 x\r\n"},
        {"arcpack", "output filename (without .meg): ", {{"o/!!!LIST!!!.TXT", "1\r\n3 a\r\n"}, {"o/a", "new"}}, "o",
         "o.meg", megbytes({{3, "a", "new"}})},
        {"strtabdump", "input filename (without .dat): ", {{"o.dat", tablebytes({{1, "k", u"v"}})}}, "o.dat", "o.txt",
         "1\r\n1 k v\r\n"},
        {"strtabbuild", "output filename (without .dat): ", {{"o.txt", "1\r\n3 k v\r\n"}}, "o.txt", "o.dat",
         tablebytes({{3, "k", u"v"}})},
    };
}

void makeinputs(const fs::path &folder, const droptool &t)
{
    for (const auto &input : t.inputs) {
        fs::create_directories((folder / input.first).parent_path());
        putfile(folder / input.first, input.second);
    }
}

// Started from another folder with the one path of what it reads, each tool
// works in that path's folder as if its name had been typed there, says the
// same lines after the prompt and the name, and reads nothing typed.
TEST(dropped, afiledroppedonatoolisworkedoninitsfolder)
{
    for (const droptool &t : droptools()) {
        scratchdir typed, dir;
        makeinputs(typed.path, t);
        std::string said = runtool(t.tool, typed.path, "o\n");
        ASSERT_EQ(getfile(typed / t.output), t.written) << t.tool;
        fs::path folder = dir / "mods";
        makeinputs(folder, t);
        fs::create_directory(dir / "started");
        std::string path = fs::absolute(folder / t.dropped).make_preferred().string();
        std::string prompted = said.substr(t.prompt.size());
        EXPECT_EQ(runtool(t.tool, dir / "started", "", {path}), t.prompt + "o\n" + prompted) << t.tool;
        EXPECT_EQ(getfile(folder / t.output), t.written) << t.tool;
        EXPECT_EQ(listdir(dir / "started"), "") << t.tool;
        // A directory dropped on the packer may end in a separator.
        if (std::string(t.tool) == "arcpack") {
            fs::remove(folder / t.output);
            runtool(t.tool, dir / "started", "", {path + static_cast<char>(fs::path::preferred_separator)});
            EXPECT_EQ(getfile(folder / t.output), t.written) << t.tool;
        }
    }
}

// Any other start is the usual one: the prompt and the typed word, here "w",
// which names nothing, so the tool only says so.
TEST(dropped, anyotherargumentgetstheprompt)
{
    for (const droptool &t : droptools()) {
        scratchdir dir;
        makeinputs(dir.path, t);
        std::string path = fs::absolute(dir / t.dropped).make_preferred().string();
        std::string other = std::string(t.tool) == "arcpack" ? t.inputs[1].first : t.inputs[0].first + ".bak";
        if (std::string(t.tool) != "arcpack")
            putfile(dir / other, t.inputs[0].second);
        std::string typedw = runtool(t.tool, dir.path, "w\n");
        const std::vector<std::vector<std::string>> starts = {
            {path, path},                                       // two arguments
            {(dir / "missing").string() + fs::path(t.dropped).extension().string()},
            {fs::absolute(dir / other).make_preferred().string()},  // the wrong kind: another suffix, a file for the packer
        };
        for (const auto &args : starts) {
            EXPECT_EQ(runtool(t.tool, dir.path, "w\n", args), typedw) << t.tool << " " << args[0];
            EXPECT_FALSE(fs::exists(dir / t.output)) << t.tool << " " << args[0];
        }
    }
}

#ifdef _WIN32

// The entries' bytes under code page 932.
std::string sjis(const std::wstring &text) { return narrowtext(text, 932); }

void needdoublebyte()
{
    if (GetACP() != 932)
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932 (CTest starts these cases in a Japanese locale)";
}

// 表 (95 5C), ソ (83 5C) and ポ (83 7C) end in '\' and '|': each is one
// character, so each entry is a file of its own under its own name, a
// stored backslash after a whole character still separates, BASE 表 is no
// directory with an empty name, and packing gives back the archive; megtool
// does the same, and takes no second byte for an ASCII letter to fold.
TEST(doublebyte, namesendingintrailbytesroundtrip)
{
    needdoublebyte();
    const std::string hyo = sjis(L"表"), so = sjis(L"ソ"), po = sjis(L"ポ");
    ASSERT_EQ(hyo, "\x95\\");
    std::vector<megentry> entries = {
        {1, hyo + ".txt", "one"}, {2, so + ".txt", "two"}, {3, po + ".txt", "three"}, {4, "dir\\" + hyo + "\\x", "four"},
    };
    std::vector<std::string> flat = {hyo + ".txt", so + ".txt", po + ".txt", "dir%" + hyo + "%x"};
    const std::string archive = megbytes(entries);
    {
        scratchdir dir;
        putfile(dir / (hyo + ".meg"), archive);
        std::string said = "input filename (without .meg): number of files: 4\n";
        for (const std::string &name : flat)
            said += "extracting: " + name + "\n";
        EXPECT_EQ(runtool("arcunpack", dir.path, hyo + "\n"), said);
        std::vector<std::string> sorted = flat;
        sorted.push_back("!!!LIST!!!.TXT");
        std::sort(sorted.begin(), sorted.end());
        std::string listing;
        for (const std::string &name : sorted)
            listing += name + "\n";
        EXPECT_EQ(listdir(dir / hyo), listing);
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(getfile(dir / hyo / flat[i]), entries[i].body) << i;
        fs::remove(dir / (hyo + ".meg"));
        runtool("arcpack", dir.path, hyo + "\n");
        EXPECT_EQ(getfile(dir / (hyo + ".meg")), archive);
    }
    {
        scratchdir dir;
        putfile(dir / (hyo + ".meg"), archive);
        toolresult unpacked = runmegtool(dir.path, {"unpack", hyo + ".meg"});
        EXPECT_EQ(unpacked.status, 0) << unpacked.err;
        EXPECT_EQ(getfile(dir / hyo / flat[0]), "one");
        fs::remove(dir / (hyo + ".meg"));
        toolresult packed = runmegtool(dir.path, {"pack", hyo});
        EXPECT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(getfile(dir / (hyo + ".meg")), archive);
        toolresult shown = runmegtool(dir.path, {"cat", hyo + ".meg", "dir\\" + hyo + "\\x"});
        EXPECT_EQ(shown.out, "four") << shown.err;
    }
    {
        // ア (83 41) and ヂ (83 61) differ in a second byte that is an ASCII
        // letter's: two files, not one name in two cases.
        scratchdir dir;
        const std::string a = sjis(L"ア"), di = sjis(L"ヂ");
        putfile(dir / "k.meg", megbytes({{1, a, "a"}}));
        putfile(dir / di, "di");
        toolresult added = runmegtool(dir.path, {"add", "k.meg", di});
        EXPECT_EQ(added.status, 0) << added.err;
        EXPECT_EQ(getfile(dir / "k.meg"), megbytes({{1, a, "a"}, {0, di, "di"}}));
    }
}

// Bytes that make no character of the code page would be turned into
// another name (every one into the same U+30FB): such an entry is refused
// with that reason and the others are extracted; such a typed BASE is
// refused before any file is touched. ソcon ends in "con" after a trail
// byte '\', and is no device.
TEST(doublebyte, bytesthatmakenocharacterarerefused)
{
    needdoublebyte();
    {
        scratchdir dir;
        putfile(dir / "n.meg", megbytes({{1, "\x95%.txt", "a"}, {2, "end\x95", "b"}, {3, "\x81\x7F", "c"}, {4, "ok", "d"}}));
        const char *why = ": the name holds bytes that are no character of the ANSI code page\n";
        EXPECT_EQ(runtool("arcunpack", dir.path, "n\n"),
                  std::string("input filename (without .meg): number of files: 4\n") + "refused entry 0 \"\x95%.txt\"" +
                      why + "refused entry 1 \"end\x95\"" + why + "refused entry 2 \"\x81?\"" + why + "extracting: ok\n");
        EXPECT_EQ(listdir(dir / "n"), "!!!LIST!!!.TXT\nok\n");
    }
    {
        scratchdir dir;
        EXPECT_EQ(runtool("strtabbuild", dir.path, "\x95%\n"),
                  "output filename (without .dat): \x95% holds bytes that are no characters of the ANSI code page: "
                  "type another name\n");
        EXPECT_EQ(listdir(dir.path), "");
    }
    {
        scratchdir dir;
        const std::string base = sjis(L"ソ") + "con";
        putfile(dir / (base + ".txt"), "1\r\n3 k v\r\n");
        EXPECT_EQ(runtool("strtabbuild", dir.path, base + "\n"), "output filename (without .dat): ");
        EXPECT_EQ(getfile(dir / (base + ".dat")), tablebytes({{3, "k", u"v"}}));
    }
}

// megtool reads its command line as UTF-16: at code page 1252 a fullwidth
// name is not taken for the ASCII one that the system's best fit would
// give, and a Cyrillic path works, with the entries' names joined to it.
TEST(unicodepaths, megtoolopenseverypathasitisgiven)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the names below are outside code page 1252, not " << GetACP();
    scratchdir dir;
    putfile(dir / "sample.meg", megbytes({{1, "ascii", "body"}}));
    toolresult lookalike = runmegtoolwide(dir.path, {L"list", L"ｓａｍｐｌｅ.meg"});
    EXPECT_EQ(lookalike.status, 2);
    EXPECT_EQ(lookalike.out, "");
    EXPECT_NE(lookalike.err.find("cannot open"), std::string::npos) << lookalike.err;
    putfile(dir.path / L"ｓａｍｐｌｅ.meg", megbytes({{1, "fullwidth", "body"}}));
    lookalike = runmegtoolwide(dir.path, {L"list", L"ｓａｍｐｌｅ.meg"});
    EXPECT_NE(lookalike.out.find("\tfullwidth"), std::string::npos) << lookalike.out << lookalike.err;

    const std::string archive = megbytes({{1, "caf\xE9.txt", "coffee"}, {2, "data\\maps", "map"}});
    putfile(dir.path / L"Привет.meg", archive);
    toolresult unpacked = runmegtoolwide(dir.path, {L"unpack", L"Привет.meg"});
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(getfile(dir.path / L"Привет" / L"café.txt"), "coffee");
    EXPECT_EQ(getfile(dir.path / L"Привет" / L"data%maps"), "map");
    toolresult body = runmegtoolwide(dir.path, {L"cat", L"Привет.meg", L"café.txt"});
    EXPECT_EQ(body.out, "coffee") << body.err;
    fs::remove(dir.path / L"Привет.meg");
    toolresult packed = runmegtoolwide(dir.path, {L"pack", L"Привет"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(getfile(dir.path / L"Привет.meg"), archive);
    // A name no entry can have, as the code page lacks its characters.
    toolresult missing = runmegtoolwide(dir.path, {L"cat", L"Привет.meg", L"Мария"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("the ANSI code page lacks"), std::string::npos) << missing.err;
}

// An absolute path past MAX_PATH characters, unpacked and packed again.
TEST(unicodepaths, megtooltakesabsolutepathspastmaxpath)
{
    scratchdir dir;
    fs::path deep = fs::absolute(dir.path);
    for (char part : {'a', 'b', 'c'})
        deep /= std::string(100, part);
    std::error_code error;
    fs::create_directories(deep, error);
    if (error)
        GTEST_SKIP() << "this system makes no directory past MAX_PATH here: " << error.message();
    const std::string archive = megbytes({{1, "one", "1"}, {2, "two", "22"}});
    putfile(deep / "long.meg", archive);
    std::string path = (deep / "long.meg").make_preferred().string();
    ASSERT_GT(path.size(), 300u);
    toolresult unpacked = runmegtool(dir.path, {"unpack", path});
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(getfile(deep / "long" / "two"), "22");
    toolresult packed = runmegtool(dir.path, {"pack", (deep / "long").make_preferred().string(), "-o", path + ".2"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(getfile(deep / "long.meg.2"), archive);
}

// What the system reads as it starts a program: the versions of Windows it
// was made for, long paths, and no elevation.
TEST(manifest, eachprogramdeclareslongpathsandsystems)
{
    for (const char *tool : {"arcunpack", "arcpack", "strtabdump", "strtabbuild", "megtool"}) {
        HMODULE module = LoadLibraryExW(toolpath(tool).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << tool;
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
        std::string manifest;
        if (HGLOBAL loaded = found ? LoadResource(module, found) : nullptr)
            manifest.assign(static_cast<const char *>(LockResource(loaded)), SizeofResource(module, found));
        FreeLibrary(module);
        for (const char *part : {"<ws2:longPathAware>true</ws2:longPathAware>",
                                 "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10 and 11
                                 "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // 7
                                 "level=\"asInvoker\"", "name=\"megtools."})
            EXPECT_NE(manifest.find(part), std::string::npos) << tool << " lacks " << part << " in:\n" << manifest;
    }
}

#endif

}  // namespace
