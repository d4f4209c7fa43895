// megtool end to end: one table of command lines, each run in a fresh
// directory holding the same inputs, against its exit status, both output
// streams and every file it made or changed; and the same files as the
// console tools write for the same inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/archive_fixtures.h"
#include "strtable/po/po.h"
#include "tests/reasons.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/dirsnapshot.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

std::string sep() { return std::string(1, fs::path::preferred_separator == '\\' ? '\\' : '/'); }

const std::string goodarchive = megbytes({{7, "data\\maps\\one.bin", everybyte()}, {8, "b.txt", "hi\r\n"}, {9, "empty", ""}});
const std::string goodtable = tablebytes({{1, "k", u"v"}, {2, "key2", u"value two"}});
const std::string goodtext = "2\r\n1 k v\r\n2 key2 value two\r\n";

// Names and keys that a listing for a person cannot give back as they are: a
// control byte, a tab, 300 bytes, bytes that are no UTF-8; values with a
// character beyond 16 bits, lone surrogates and a zero unit.
const std::vector<megentry> oddrecords = {{1, "a\x1B[2Jb", "x"},
                                          {2, "tab\there", ""},
                                          {3, std::string(300, 'n'), ""},
                                          {4, "\xE9t\xE9", "yy"},
                                          {5, "l\nf\x7F\"\xD0\xAF", ""}};
const std::string oddarchive = megbytes(oddrecords);
const std::vector<strentry> oddentries = {{1, "k\x1B", u"v"},
                                          {2, "a\tb", u"\U0001F600\"\\\x01"},
                                          {3, "\xE9", u"\xD800x"},
                                          {4, std::string(300, 'q'), u""},
                                          {5, "\"\\", u"\xDC00\xD83D"},
                                          {6, "z", std::u16string(u"a\0b", 3)}};
const std::string oddtable = tablebytes(oddentries);

// The files every case starts from; a '/' in a name puts it in a directory.
const std::vector<std::pair<std::string, std::string>> inputs = {
    {"g.meg", goodarchive},
    {"r.meg", megbytes({{1, "ok", "1"}, {2, "../up", "x"}, {3, "two", "2"}})},
    {"bad.meg", goodarchive.substr(0, goodarchive.size() - 1)},
    {"esc.meg", megbytes({{1, "a\x1B[2Jb", ""}, {2, std::string(250, 'n'), ""}})},
    {"odd.meg", oddarchive},
    {"zero.meg", megbytes({{1, "ok", ""}, {2, std::string("z\0z", 3), ""}})},
    {"t.dat", goodtable},
    {"u.dat", tablebytes({{1, "k", u"v"}, {2, "", u"x"}})},
    {"bad.dat", goodtable.substr(0, goodtable.size() - 1)},
    {"odd.dat", oddtable},
    {"zero.dat", tablebytes({{1, "ok", u"v"}, {2, std::string("z\0z", 3), u"w"}})},
    {"up.DAT", goodtable},
    {"s.txt", goodtext},
    // values beyond the text form's bytes: Cyrillic (0x040A has the low byte
    // of a line feed), a line break, a zero unit
    {"ru.dat", tablebytes({{1, "menu.file", u"\u0424\u0430\u0439\u043B"},
                           {2, "nje", u"\u040A\u0438\u0432\u0430"},
                           {3, "lines", u"a\nb"},
                           {4, "zero", std::u16string(u"a\0b", 3)}})},
    {"cy.dat", tablebytes({{1, "k", u"\u0424\u0430\u0439\u043B"}, {2, "ok", u"v"}})},
    {"bom.txt", "\xEF\xBB\xBF" "1\r\n1 k \xD0\xAF\xF0\x9F\x98\x80\r\n"},
    {"more.txt", "1\r\n1 k v\r\n2 k2 w\r\n"},
    {"nocount.txt", "x\r\n"},
    {"tr.po", "#. tag 1\nmsgctxt \"k\"\nmsgid \"v\"\nmsgstr \"\xD0\xAF\"\n\n"
              "#. tag 2\n#, fuzzy\nmsgctxt \"key2\"\nmsgid \"value two\"\nmsgstr \"guess\"\n"},
    {"noTag.PO", "msgctxt \"k\"\nmsgid \"v\"\nmsgstr \"\"\n"},
    {"e.po", ""},
    {"p/!!!LIST!!!.TXT", "2\r\n5 a\r\n6 sub%b\r\n"},
    {"p/a", "A"},
    {"p/sub%b", "BB"},
    {"q/!!!LIST!!!.TXT", "1\r\n1 ../x\r\n"},
    // an archive that holds an entry of its own name, unpacked beside itself
    {"self/x.meg", megbytes({{1, "x.meg", "not the archive"}, {2, "b", "B"}})},
    // what an interrupted run left beside an output
    {"st/t.dat", goodtable},
    {"st/t.txt.unfinished-Ab12Cd", "half"},
};

void makeinputs(const scratchdir &dir, const std::vector<std::pair<std::string, std::string>> &files)
{
    for (const auto &file : files) {
        fs::create_directories((dir / file.first).parent_path());
        putfile(dir / file.first, file.second);
    }
}

// Line ends as LF: Windows writes CR LF to a text stream.
std::string lf(std::string text)
{
#ifdef _WIN32
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
#endif
    return text;
}

struct megcase {
    std::vector<std::string> args;  // a leading '@' stands for the directory's absolute path
    int status;
    std::string out;  // line ends as LF, but cat's bytes as written
    std::string err;  // line ends as LF
    std::map<std::string, std::string> made;  // every file made or changed (directories end in '/')
    std::string input = std::string();        // standard input
};

// The PO file the table NAME dumps to, as the PO commands' work writes it.
std::string poof(const std::string &name, const std::string &table)
{
    scratchdir dir;
    putfile(dir / name, table);
    report out;
    EXPECT_EQ(dumppo((dir / name).string(), (dir / "t.po").string(), out), outcome::done);
    return getfile(dir / "t.po");
}

const std::string refusedup = "refused entry 1 \"../up\" of r.meg: the name would leave the directory\n";

// Records of the -0 listing, each ended by a zero byte.
std::string zeroended(const std::vector<std::string> &records)
{
    std::string text;
    for (const std::string &record : records)
        text += record + '\0';
    return text;
}

std::vector<megcase> cases()
{
    const std::string listing = "0\t7\t256\tdata%maps%one.bin\n1\t8\t4\tb.txt\n2\t9\t0\tempty\n";
    const std::map<std::string, std::string> unpacked = {
        {"g/", ""},
        {"g/!!!LIST!!!.TXT", "3\r\n7 data%maps%one.bin\r\n8 b.txt\r\n9 empty\r\n"},
        {"g/data%maps%one.bin", everybyte()},
        {"g/b.txt", "hi\r\n"},
        {"g/empty", ""}};
    auto under = [&](const std::string &dir) {
        std::map<std::string, std::string> moved;
        for (const auto &file : unpacked)
            moved[dir + file.first.substr(1)] = file.second;
        return moved;
    };
    const std::string packed = megbytes({{5, "a", "A"}, {6, "sub\\b", "BB"}});
    return {
        // usage
        {{}, 2, "", "megtool: usage: megtool COMMAND [OPTIONS] ARGS; try 'megtool --help'\n", {}},
        {{"--version"}, 0, "megtool " MEGTOOLS_VERSION "\n", "", {}},
        {{"frob", "g.meg"}, 2, "", "megtool: unknown command frob; try 'megtool --help'\n", {}},
        {{"unpack", "g.meg", "-x"}, 2, "", "megtool: unpack: unknown option -x; try 'megtool unpack --help'\n", {}},
        {{"cat", "g.meg"}, 2, "", "megtool: usage: megtool cat ARCHIVE NAME\n", {}},
        {{"pack", "p", "-o"}, 2, "", "megtool: pack: -o needs a path; try 'megtool pack --help'\n", {}},
        // what the command line brings is shown as names are, without control bytes
        {{"\x1B[2Jx"}, 2, "", "megtool: unknown command ?[2Jx; try 'megtool --help'\n", {}},
        {{"list", "-\x1B[31mX"}, 2, "", "megtool: list: unknown option -?; try 'megtool list --help'\n", {}},
        // an empty path (an unset variable) names no file: nothing is read or written
        {{"unpack", "g.meg", "-C", ""}, 2, "", "megtool: unpack: an empty path names no file; try 'megtool unpack --help'\n", {}},
        {{"pack", "", "-o", "x.meg"}, 2, "", "megtool: pack: an empty path names no file; try 'megtool pack --help'\n", {}},
        {{"cat", "", "b.txt"}, 2, "", "megtool: cat: an empty path names no file; try 'megtool cat --help'\n", {}},
        {{"dump", "t.dat", "-o", ""}, 2, "", "megtool: dump: an empty path names no file; try 'megtool dump --help'\n", {}},
        // an input is never its own output, whatever names it
        {{"dump", "t.dat", "-o", "t.dat"}, 2, "", "megtool: t.dat is an input of this run: it is not replaced\n", {}},
        {{"build", "s.txt", "-o", "s.txt"}, 2, "", "megtool: s.txt is an input of this run: it is not replaced\n", {}},
        {{"build", "tr.po", "-o", "tr.po"}, 2, "", "megtool: tr.po is an input of this run: it is not replaced\n", {}},
        {{"pack", "p", "-o", "p" + sep() + "!!!LIST!!!.TXT"}, 2, "",
         "megtool: p" + sep() + "!!!LIST!!!.TXT is an input of this run: it is not replaced\n", {}},
        {{"pack", "p", "-o", "p" + sep() + "a"}, 2, "", "megtool: p" + sep() + "a is an input of this run: it is not replaced\n", {}},
        {{"unpack", "self" + sep() + "x.meg", "-C", "self"}, 1, "number of files: 2\n",
         "megtool: refused entry 0 \"x.meg\" of self" + sep() + "x.meg: its file is the archive\n",
         {{"self/!!!LIST!!!.TXT", "2\r\n1 x.meg\r\n2 b\r\n"}, {"self/b", "B"}}},
        // a temporary file that a killed run left is named, and left alone
        {{"dump", "st" + sep() + "t.dat"}, 0, "",
         "megtool: st" + sep() + "t.txt.unfinished-Ab12Cd was left by an interrupted run: delete it\n", {{"st/t.txt", goodtext}}},
        // standard input as the input, read as often and wherever the work needs
        {{"build", "-", "-o", "t2.dat"}, 0, "", "", {{"t2.dat", goodtable}}, goodtext},
        {{"cat", "-", "b.txt"}, 0, "hi\r\n", "", {}, goodarchive},
        {{"check", "-v", "-"}, 0, "-: sound\n", "", {}, goodtable},
        {{"check", "-"}, 2, "", "megtool: damaged archive -: the bodies run past the end of the file\n", {},
         goodarchive.substr(0, goodarchive.size() - 1)},
        {{"unpack", "-q", "-", "-C", "g"}, 0, "", "", unpacked, goodarchive},
        {{"dump", "-", "-o", "-"}, 0, goodtext, "", {}, goodtable},
        {{"dump", "-"}, 2, "", "megtool: dump: standard input gives no name for the output; give -o\n", {}, goodtable},
        // standard output as the output: written as it is, with no progress lines
        {{"dump", "t.dat", "-o", "-"}, 0, goodtext, "", {}},
        {{"build", "s.txt", "-o", "-"}, 0, goodtable, "", {}},
        {{"pack", "-v", "p", "-o", "-"}, 0, megbytes({{5, "a", "A"}, {6, "sub\\b", "BB"}}), "", {}},
        // the conventions of command-line tools
        {{"--version", "x"}, 2, "", "megtool: usage: megtool --version\n", {}},
        {{"list", "--version"}, 2, "", "megtool: list: unknown option --version; try 'megtool list --help'\n", {}},
        {{"list", "-v", "g.meg"}, 2, "", "megtool: list: unknown option -v; try 'megtool list --help'\n", {}},
        {{"list", "-lq", "g.meg"}, 0, "0\t7\t256\t101\tdata%maps%one.bin\n1\t8\t4\t357\tb.txt\n2\t9\t0\t361\tempty\n", "", {}},
        {{"-q", "unpack", "g.meg"}, 0, "", "", unpacked},
        {{"unpack", "-qCa/b/c", "g.meg"}, 0, "", "", [&] {
             auto made = under("a/b/c");
             made["a/"] = made["a/b/"] = "";
             return made;
         }()},
        {{"check", "-v", "g.meg", "t.dat", "r.meg"}, 1, "g.meg: sound\nt.dat: sound\n", "megtool: " + refusedup, {}},
        {{"dump", "t.dat", "-o", "x.po"}, 0, "", "", {{"x.po", poof("t.dat", goodtable)}}},
        // list
        {{"list", "g.meg"}, 0, listing, "", {}},
        {{"list", "@/g.meg", "-q"}, 0, listing, "", {}},
        {{"list", "g.meg", "-l"}, 0, "0\t7\t256\t101\tdata%maps%one.bin\n1\t8\t4\t357\tb.txt\n2\t9\t0\t361\tempty\n", "", {}},
        {{"list", "r.meg"}, 0, "0\t1\t1\tok\n1\t2\t1\t../up\n2\t3\t1\ttwo\n", "", {}},
        // a name shown as every message shows it: no control byte, cut past 200 bytes
        {{"list", "esc.meg"}, 0, "0\t1\t0\ta?[2Jb\n1\t2\t0\t" + std::string(200, 'n') + "... (250 bytes)\n", "", {}},
        {{"list", "bad.meg"}, 2, "", "megtool: damaged archive bad.meg: the bodies run past the end of the file\n", {}},
        // -0: every field as it is, for xargs -0; a name with a zero byte cannot be one
        {{"list", "-0", "odd.meg"}, 0,
         zeroended({"0\t1\t1\ta\x1B[2Jb", "1\t2\t0\ttab\there", "2\t3\t0\t" + std::string(300, 'n'), "3\t4\t2\t\xE9t\xE9",
                    "4\t5\t0\tl\nf\x7F\"\xD0\xAF"}),
         "", {}},
        {{"list", "-l0", "g.meg"}, 0,
         zeroended({"0\t7\t256\t101\tdata%maps%one.bin", "1\t8\t4\t357\tb.txt", "2\t9\t0\t361\tempty"}), "", {}},
        {{"list", "--null", "zero.meg"}, 1, zeroended({"0\t1\t0\tok"}),
         "megtool: cannot carry entry 1 \"z?z\" in the -0 listing of zero.meg: the name holds a zero byte\n", {}},
        // --json: a name as a JSON string where it is UTF-8, else its bytes
        {{"list", "--json", "odd.meg"}, 0,
         R"({"position":0,"tag":1,"size":1,"start":442,"name":"a\u001b[2Jb"})" "\n"
         R"({"position":1,"tag":2,"size":0,"start":443,"name":"tab\there"})" "\n"
         R"({"position":2,"tag":3,"size":0,"start":443,"name":")" + std::string(300, 'n') + "\"}\n"
         R"({"position":3,"tag":4,"size":2,"start":443,"name_bytes":[233,116,233]})" "\n"
         R"({"position":4,"tag":5,"size":0,"start":445,"name":"l\nf\u007f\")" "\xD0\xAF\"}\n",
         "", {}},
        {{"list", "zero.meg", "--json", "-l"}, 0,
         R"({"position":0,"tag":1,"size":0,"start":57,"name":"ok"})" "\n"
         R"({"position":1,"tag":2,"size":0,"start":57,"name":"z\u0000z"})" "\n",
         "", {}},
        {{"list", "-0", "--json", "g.meg"}, 2, "", "megtool: list: give -0 or --json, not both\n", {}},
        // a string table, told by its suffix in any case, or on standard input by how it begins
        {{"list", "up.DAT"}, 0, "0\t1\t1\tk\n1\t2\t9\tkey2\n", "", {}},
        {{"list", "-"}, 0, "0\t1\t1\tk\n1\t2\t9\tkey2\n", "", {}, goodtable},
        {{"list", "-"}, 0, listing, "", {}, goodarchive},
        {{"list", "odd.dat"}, 0,
         "0\t1\t1\tk?\n1\t2\t5\ta?b\n2\t3\t2\t\xE9\n3\t4\t0\t" + std::string(200, 'q') + "... (300 bytes)\n4\t5\t2\t\"\\\n5\t6\t3\tz\n",
         "", {}},
        {{"list", "-0", "odd.dat"}, 0,
         zeroended({"0\t1\t1\tk\x1B", "1\t2\t5\ta\tb", "2\t3\t2\t\xE9", "3\t4\t0\t" + std::string(300, 'q'), "4\t5\t2\t\"\\",
                    "5\t6\t3\tz"}),
         "", {}},
        {{"list", "-0", "zero.dat"}, 1, zeroended({"0\t1\t1\tok"}),
         "megtool: cannot carry entry 1 \"z?z\" in the -0 listing of zero.dat: the key holds a zero byte\n", {}},
        // the value from UTF-16: a lone surrogate as its unit's escape
        {{"list", "--json", "odd.dat"}, 0,
         R"({"position":0,"tag":1,"value_length":1,"key":"k\u001b","value":"v"})" "\n"
         R"({"position":1,"tag":2,"value_length":5,"key":"a\tb","value":")" "\xF0\x9F\x98\x80" R"(\"\\\u0001"})" "\n"
         R"({"position":2,"tag":3,"value_length":2,"key_bytes":[233],"value":"\ud800x"})" "\n"
         R"({"position":3,"tag":4,"value_length":0,"key":")" + std::string(300, 'q') + R"(","value":""})" "\n"
         R"({"position":4,"tag":5,"value_length":2,"key":"\"\\","value":"\udc00\ud83d"})" "\n"
         R"({"position":5,"tag":6,"value_length":3,"key":"z","value":"a\u0000b"})" "\n",
         "", {}},
        {{"list", "-l", "t.dat"}, 2, "", "megtool: list: -l is for an archive (.meg), not t.dat\n", {}},
        {{"list", "bad.dat", "--json"}, 2, "",
         "megtool: damaged string table bad.dat: the key of entry 1 runs past the end of the file\n", {}},
        {{"list", "gone.meg"}, 2, "", "megtool: cannot open gone.meg" + nosuchfile() + "\n", {}},
        // check
        {{"check", "g.meg", "t.dat"}, 0, "", "", {}},
        {{"check", "r.meg"}, 1, "", "megtool: " + refusedup, {}},
        {{"check", "-v", "u.dat"}, 1, "",
         "megtool: cannot carry entry 1 \"\" in the text form of u.dat: the key is empty; a PO file carries it: use --po\n", {}},
        // check judges what the text form carries and tells what a PO file
        // carries too; check --po judges what a PO file carries
        {{"check", "ru.dat"}, 1, "",
         "megtool: cannot carry entry 0 \"menu.file\" in the text form of ru.dat: the value holds characters above 0x00FF, "
         "which the text form keeps only the low byte of; a PO file carries it: use --po\n"
         "megtool: cannot carry entry 1 \"nje\" in the text form of ru.dat: the value holds characters above 0x00FF, "
         "which the text form keeps only the low byte of; a PO file carries it: use --po\n"
         "megtool: cannot carry entry 2 \"lines\" in the text form of ru.dat: the value holds a line break; "
         "a PO file carries it: use --po\n",
         {}},
        {{"check", "--po", "ru.dat"}, 1, "", "megtool: cannot carry entry 3 \"zero\" in a PO file of ru.dat: the value holds a zero unit\n",
         {}},
        {{"check", "--po", "-v", "cy.dat", "u.dat", "g.meg"}, 0, "cy.dat: sound\nu.dat: sound\ng.meg: sound\n", "", {}},
        {{"check", "bad.meg", "g.meg", "bad.dat", "gone.dat", "x.bin", "r.meg"}, 2, "",
         "megtool: damaged archive bad.meg: the bodies run past the end of the file\n"
         "megtool: damaged string table bad.dat: the key of entry 1 runs past the end of the file\n"
         "megtool: cannot open gone.dat" + nosuchfile() + "\n"
         "megtool: x.bin is neither an archive (.meg) nor a string table (.dat)\n"
         "megtool: " + refusedup,
         {}},
        // unpack
        {{"unpack", "g.meg"}, 0, "number of files: 3\n", "", unpacked},
        {{"unpack", "-v", "g.meg", "-C", "o"}, 0,
         "number of files: 3\nextracting: data%maps%one.bin\nextracting: b.txt\nextracting: empty\n", "", under("o")},
        {{"unpack", "@" + sep() + "g.meg", "-q"}, 0, "", "", unpacked},
        {{"unpack", "-q", "r.meg"}, 1, "", "megtool: " + refusedup,
         {{"r/", ""}, {"r/!!!LIST!!!.TXT", "3\r\n1 ok\r\n2 ../up\r\n3 two\r\n"}, {"r/ok", "1"}, {"r/two", "2"}}},
        {{"unpack", "g.meg", "data\\maps\\one.bin", "b.txt", "-v"}, 0,
         "number of files: 3\nextracting: data%maps%one.bin\nextracting: b.txt\nextracted 2 of the 2 names given\n", "",
         {{"g/", ""}, {"g/data%maps%one.bin", everybyte()}, {"g/b.txt", "hi\r\n"}}},
        {{"unpack", "g.meg", "-Csel", "nothere", "--", "empty", "nothere"}, 1,
         "number of files: 3\nextracted 1 of the 2 names given\n",
         "megtool: g.meg holds no entry \"nothere\"\n", {{"sel/", ""}, {"sel/empty", ""}}},
        {{"unpack", "bad.meg"}, 2, "",
         "megtool: damaged archive bad.meg: the bodies run past the end of the file\n", {}},
        {{"unpack", "gone.meg"}, 2, "", "megtool: cannot open gone.meg" + nosuchfile() + "\n", {}},
        {{"unpack", "noext"}, 2, "", "megtool: unpack: noext has no suffix to drop for the directory; give -C DIR\n", {}},
        // cat: bytes as they are, on Windows too
        {{"cat", "g.meg", "data\\maps\\one.bin", "-q"}, 0, everybyte(), "", {}},
        {{"cat", "g.meg", "b.txt"}, 0, "hi\r\n", "", {}},
        {{"cat", "g.meg", "nothere"}, 1, "", "megtool: g.meg holds no entry \"nothere\"\n", {}},
        {{"cat", "bad.meg", "b.txt"}, 2, "", "megtool: damaged archive bad.meg: the bodies run past the end of the file\n", {}},
        // pack
        {{"pack", "p"}, 0, "", "", {{"p.meg", packed}}},
        {{"pack", "-v", "p", "-o", "o.meg"}, 0, "writing: p" + sep() + "a\nwriting: p" + sep() + "sub%b\n", "",
         {{"o.meg", packed}}},
        {{"pack", "p" + sep()}, 0, "", "", {{"p.meg", packed}}},
        {{"pack", "q"}, 2, "",
         "megtool: refused entry 0 \"../x\" of q" + sep() + "!!!LIST!!!.TXT: the name would leave the directory\n", {}},
        {{"pack", "gone"}, 2, "", "megtool: cannot open gone" + sep() + "!!!LIST!!!.TXT" + nosuchpath() + "\n", {}},
        {{"pack", "."}, 2, "", "megtool: pack: . gives no name for the archive; give -o ARCHIVE\n", {}},
        // dump
        {{"dump", "t.dat"}, 0, "", "", {{"t.txt", goodtext}}},
        {{"dump", "u.dat"}, 1, "", "megtool: cannot carry entry 1 \"\" in u.txt: the key is empty\n",
         {{"u.txt", "2\r\n1 k v\r\n2 ? x\r\n"}}},
        {{"dump", "bad.dat", "-o", "t.txt"}, 2, "",
         "megtool: damaged string table bad.dat: the key of entry 1 runs past the end of the file\n", {}},
        {{"dump", "s.txt"}, 2, "", "megtool: dump: s.txt would be its own output; give -o\n", {}},
        {{"dump", "t.dat", "-o", "none/t.txt"}, 2, "", "megtool: cannot create none/t.txt" + nosuchpath() + "\n", {}},
        // the text form keeps the low byte of each unit, and the dump says so
        {{"dump", "cy.dat"}, 0, "",
         "megtool: 1 value lost characters in cy.txt, which keeps only the low byte of a character above 0x00FF: "
         "megtool dump cy.dat --po keeps every character\n",
         {{"cy.txt", "2\r\n1 k $09;\r\n2 ok v\r\n"}}},
        // dump --po: the PO commands' own tests tell the file's every byte
        {{"dump", "--po", "t.dat", "-o", "x.po"}, 0, "", "", {{"x.po", poof("t.dat", goodtable)}}},
        {{"dump", "u.dat", "--po"}, 0, "", "", {{"u.po", poof("u.dat", tablebytes({{1, "k", u"v"}, {2, "", u"x"}}))}}},
        {{"dump", "bad.dat", "--po"}, 2, "",
         "megtool: damaged string table bad.dat: the key of entry 1 runs past the end of the file\n", {}},
        // build of a PO file, by its suffix in any case
        {{"build", "tr.po"}, 0, "", "", {{"tr.dat", tablebytes({{1, "k", u"\u042F"}, {2, "key2", u"value two"}})}}},
        {{"build", "tr.po", "--use-fuzzy", "-o", "f.dat"}, 0, "", "",
         {{"f.dat", tablebytes({{1, "k", u"\u042F"}, {2, "key2", u"guess"}})}}},
        {{"build", "e.po", "-o", "t.dat"}, 2, "", "megtool: e.po holds no entry, not even the header of a PO file\n", {}},
        {{"build", "noTag.PO"}, 2, "", "megtool: line 1 of noTag.PO holds an entry without its tag comment (#. tag N)\n", {}},
        {{"build", "s.txt", "--use-fuzzy"}, 2, "", "megtool: build: --use-fuzzy is for a PO file (.po), not s.txt\n", {}},
        {{"dump", "t.dat", "--use-fuzzy"}, 2, "", "megtool: dump: unknown option --use-fuzzy; try 'megtool dump --help'\n", {}},
        // build
        {{"build", "s.txt"}, 0, "", "", {{"s.dat", goodtable}}},
        // a text form saved as UTF-8 with its mark; one with an entry past its count
        {{"build", "bom.txt"}, 0, "", "", {{"bom.dat", tablebytes({{1, "k", u"\u042F\U0001F600"}})}}},
        {{"build", "more.txt"}, 0, "",
         "megtool: more.txt holds 1 more line after its 1 entry that looks like an entry: raise the count to include it\n",
         {{"more.dat", tablebytes({{1, "k", u"v"}})}}},
        {{"build", "s.txt", "-o", "@/built.dat"}, 0, "", "", {{"built.dat", goodtable}}},
        {{"build", "nocount.txt"}, 2, "", "megtool: nocount.txt holds no entry count\n", {}},
    };
}

TEST(megtool, commands)
{
    for (const megcase &c : cases()) {
        scratchdir dir;
        makeinputs(dir, inputs);
        std::vector<std::string> args = c.args;
        std::string shown;
        for (std::string &arg : args) {
            shown += " " + arg;
            if (!arg.empty() && arg[0] == '@')
                arg = dir.path.string() + arg.substr(1);
        }
        auto before = snapshot(dir.path);
        toolresult result = runmegtool(dir.path, args, c.input);
        EXPECT_EQ(result.status, c.status) << "megtool" << shown;
        // cat's bytes, and an output on standard output, as they are
        bool bytes = !c.args.empty() && c.args[0] == "cat";
        for (std::size_t i = 1; i < c.args.size(); ++i)
            bytes = bytes || (c.args[i - 1] == "-o" && c.args[i] == "-") || c.args[i] == "-0" || c.args[i] == "-l0" ||
                    c.args[i] == "--null";
        EXPECT_EQ(bytes ? result.out : lf(result.out), c.out) << "megtool" << shown;
        EXPECT_EQ(lf(result.err), c.err) << "megtool" << shown;
        EXPECT_EQ(changes(before, snapshot(dir.path)), c.made) << "megtool" << shown;
    }
}

TEST(megtool, helpofeverycommand)
{
    const std::pair<const char *, const char *> usages[] = {
        {"list", "FILE [-l] [-0|--json]"}, {"check", "FILE... [--po]"},  {"unpack", "ARCHIVE [-C DIR] [NAME...]"},
        {"cat", "ARCHIVE NAME"},           {"pack", "DIR [-o ARCHIVE]"}, {"dump", "TABLE [--po] [-o FILE]"},
        {"build", "FILE [--use-fuzzy] [-o TABLE]"},
    };
    scratchdir dir;
    toolresult all = runmegtool(dir.path, {"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("megtool --version"), std::string::npos);
    for (std::vector<std::string> same : {std::vector<std::string>{"-h"}, {"help"}})
        EXPECT_EQ(runmegtool(dir.path, same).out, all.out);
    for (const auto &usage : usages) {
        std::string line = std::string(usage.first) + " " + usage.second;
        EXPECT_NE(all.out.find("  " + line + " "), std::string::npos) << line;
        // --help (-h) anywhere wins over what else is on the line, and
        // "megtool help COMMAND" says the same.
        toolresult one = runmegtool(dir.path, {usage.first, "-x", "--help"});
        EXPECT_EQ(one.status, 0) << line;
        EXPECT_EQ(lf(one.out).substr(0, 15 + line.size() + 1), "usage: megtool " + line + "\n") << line;
        EXPECT_EQ(one.err, "") << line;
        for (std::vector<std::string> same : {std::vector<std::string>{usage.first, "-h"}, {"-q", usage.first, "-h"},
                                              {"help", usage.first}}) {
            toolresult again = runmegtool(dir.path, same);
            EXPECT_EQ(again.status, 0) << line;
            EXPECT_EQ(again.out, one.out) << line;
        }
    }
    EXPECT_EQ(listdir(dir.path), "");
}

std::string hexof(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (char c : bytes) {
        unsigned byte = static_cast<unsigned char>(c);
        hex += std::string{digits[byte >> 4], digits[byte & 0xF]};
    }
    return hex;
}

// What python3 prints for the program given file, line ends as LF; empty
// when no python3 can be started.
std::string runpython(const std::string &program, const fs::path &file)
{
    std::string command = "python3 -c \"" + program + "\" \"" + file.string() + "\"";
#ifdef _WIN32
    FILE *pipe = _popen(command.c_str(), "r");
#else
    FILE *pipe = popen(command.c_str(), "r");
#endif
    if (!pipe)
        return std::string();
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
#ifdef _WIN32
    _pclose(pipe);
#else
    pclose(pipe);
#endif
    return lf(out);
}

// The --json listing as a scripting language reads it: every line parses on
// its own, and each name, key and value comes back as the bytes and units
// the file holds.
TEST(megtool, jsonlistingreadsbackinpython)
{
    scratchdir dir;
    if (runpython("print(1)", dir.path) != "1\n")
        GTEST_SKIP() << "no python3 can be started here (a Linux python3 is out of Wine's reach)";
    // Per line: its keys (a _bytes key by its name's), the name's or key's
    // bytes and the value's units as they would lie in a table, in hex.
    const std::string program = "import json,sys\n"
                                "for line in open(sys.argv[1],'rb'):\n"
                                "    r=json.loads(line)\n"
                                "    k='name' if 'size' in r else 'key'\n"
                                "    raw=bytes(r[k+'_bytes']) if k+'_bytes' in r else r[k].encode('utf-8')\n"
                                "    units=r['value'].encode('utf-16-le','surrogatepass').hex() if 'value' in r else '-'\n"
                                "    print(','.join(x.replace('_bytes','') for x in r), raw.hex(), units)\n";
    makeinputs(dir, {{"odd.meg", oddarchive}, {"odd.dat", oddtable}});
    std::string records, entries;
    for (const megentry &e : oddrecords)
        records += "position,tag,size,start,name " + hexof(e.storedname) + " -\n";
    for (const strentry &e : oddentries) {
        std::string units;
        for (char16_t unit : e.value)
            units += le16(unit);
        entries += "position,tag,value_length,key,value " + hexof(e.key) + " " + hexof(units) + "\n";
    }
    for (const auto &listed : {std::make_pair("odd.meg", records), std::make_pair("odd.dat", entries)}) {
        toolresult result = runmegtool(dir.path, {"list", "--json", listed.first});
        ASSERT_EQ(result.status, 0) << listed.first;
        putfile(dir / "listing.json", result.out);
        EXPECT_EQ(runpython(program, dir / "listing.json"), listed.second) << listed.first;
    }
}

// For the same inputs, refused and uncarried entries among them, megtool
// writes the very files the console tools write.
TEST(megtool, writesthesamefilesastheconsoletools)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"m.meg", megbytes({{1, "a\\b", "AB"}, {2, "../up", "x"}, {3, " lead", "L"}, {4, "", "e"}, {5, "c", everybyte()}})},
        {"m.dat", tablebytes({{1, "k", u"v"}, {2, "a b", u"x"}, {3, "k3", u" \t"}, {4, "\xE9", u"\u0410\u00E9 x "}})},
        {"n.txt", "3\n1 a b c\r\n\r\n2\tkey  value with  blanks  \r\n3 k v"},
        {"n/!!!LIST!!!.TXT", "2\n1 a%b\n2 c d\n"},
        {"n/a%b", "AB"},
        {"n/c d", everybyte()},
    };
    scratchdir console, script;
    makeinputs(console, files);
    makeinputs(script, files);
    auto before = snapshot(console.path);
    runtool("arcunpack", console.path, "m\n");
    runtool("strtabdump", console.path, "m\n");
    runtool("arcpack", console.path, "n\n");
    runtool("strtabbuild", console.path, "n\n");
    EXPECT_EQ(runmegtool(script.path, {"unpack", "m.meg"}).status, 1);
    EXPECT_EQ(runmegtool(script.path, {"dump", "m.dat"}).status, 1);
    EXPECT_EQ(runmegtool(script.path, {"pack", "n"}).status, 0);
    EXPECT_EQ(runmegtool(script.path, {"build", "n.txt"}).status, 0);
    auto written = changes(before, snapshot(console.path));
    std::string names;
    for (const auto &file : written)
        names += file.first + "\n";
    EXPECT_EQ(names, "m.txt\nm/\nm/!!!LIST!!!.TXT\nm/a%b\nm/c\nn.dat\nn.meg\n");
    EXPECT_EQ(changes(before, snapshot(script.path)), written);
}

}  // namespace
