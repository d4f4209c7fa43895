// The string table as a PO file and back: the work of the PO commands run in
// this process, and gettext's own tools (msgfmt, msgcat, msgmerge) run on
// what it writes. The tests that need gettext are skipped where it cannot run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "common/messages.h"
#include "common/files.h"
#include "strtable/po/po.h"
#include "tests/reasons.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

namespace fs = std::filesystem;

std::string said;  // what the work said, one line each
void keep(const std::string &line) { said += line + "\n"; }

// Runs work(out) with dir as the current directory, so that the files are
// named as a user names them.
template <typename Work>
outcome inside(const scratchdir &dir, Work work)
{
    said.clear();
    report out;
    out.progress = keep;
    out.problem = keep;
    fs::path back = fs::current_path();
    fs::current_path(dir.path);
    outcome result = work(out);
    fs::current_path(back);
    return result;
}

outcome dump(const scratchdir &dir, const std::string &table, const std::string &po = "t.po")
{
    putfile(dir / "t.dat", table);
    return inside(dir, [&](report &out) { return dumppo("t.dat", po, out); });
}

outcome build(const scratchdir &dir, const std::string &po, bool usefuzzy = false)
{
    return inside(dir, [&](report &out) { return buildpo(po, "t.dat", usefuzzy, out); });
}

// Values in several scripts, surrogate pairs, line breaks, quotes,
// backslashes, tabs and other control characters; empty keys and values,
// repeated keys and whole entries, and a key that looks like a repeat.
std::vector<strentry> manyscripts()
{
    return {
        {0, "greeting", u"Hello, world!"},
        {1, "menu.file", u"Файл"},
        {2, "pl", u"Zażółć gęślą jaźń"},
        {3, "el", u"Καλημέρα κόσμε"},
        {4, "zh", u"你好，世界"},
        {5, "ja", u"こんにちは、世界"},
        {6, "ar", u"مرحبا بالعالم"},
        {7, "astral", u"😀 𝄞 𠀀 🇩🇪"},
        {8, "lines", u"one\ntwo\r\nthree\n"},
        {9, "breaks only", u"\n\n"},
        {10, "quotes", u"say \"hi\" to C:\\path\\ and \\\" too"},
        {11, "tabs", u"\tcol1\tcol2\t"},
        {12, "controls", u"\a\b\f\v\x1b\x7f\x01\x1a"},
        {13, "blanks", u"  lead and trail  "},
        {14, "empty value", u""},
        {15, "", u"empty key"},
        {16, "", u""},
        {17, "dup", u"one"},
        {18, "dup", u"two"},
        {19, "same", u"x"},
        {19, "same", u"x"},
        {20, "same (repeat 2)", u"x"},
        {21, "same", u"x"},
        {22, "ключ", u"a key in UTF-8"},
        {23, "line\nkey \"q\" \\ \t", u"a key with a break, quotes and a tab"},
        {24, "noncharacters", u"\uFFFF\uFEFF\uFFFD\u0080"},
        {4294967295u, "long", std::u16string(3000, u'я') + u" end"},
    };
}

// Entries PO cannot carry as they are, and the line each is reported with.
struct uncarried {
    strentry entry;
    std::string line;
    std::u16string value;  // as it comes back
    std::string key;
};

std::vector<uncarried> uncarriedentries()
{
    const std::string in = "\" in t.po: ";
    return {
        {{1, "zero", std::u16string(u"a\0b", 3)}, "cannot carry entry 0 \"zero" + in + "the value holds a zero unit", u"a?b", "zero"},
        {{2, "high", u"a\xD800z"}, "cannot carry entry 1 \"high" + in + "the value holds a surrogate unit without its pair",
         u"a?z", "high"},
        {{3, "low", u"\xDC00\xD83D"}, "cannot carry entry 2 \"low" + in + "the value holds a surrogate unit without its pair",
         u"??", "low"},
        {{4, "eot", u"a\x04"},
         "cannot carry entry 3 \"eot" + in + "the value holds the unit 0x0004, which gettext's tools take for the end of a msgctxt",
         u"a?", "eot"},
        {{5, "caf\xE9", u"latin-1 key"}, "cannot carry entry 4 \"caf\xE9" + in + "the key is not valid UTF-8", u"latin-1 key",
         "caf?"},
        {{6, std::string("k\0y", 3), u"v"}, "cannot carry entry 5 \"k?y" + in + "the key holds a zero byte", u"v", "k?y"},
        {{7, "k\x04", u"v"},
         "cannot carry entry 6 \"k?" + in + "the key holds the byte 0x04, which gettext's tools take for the end of a msgctxt",
         u"v", "k?"},
        {{8, "\xE9", std::u16string(u"\0", 1)}, "cannot carry entry 7 \"\xE9" + in + "the key is not valid UTF-8", u"?", "?"},
    };
}

std::string uncarriedtable()
{
    std::vector<strentry> entries;
    for (const auto &u : uncarriedentries())
        entries.push_back(u.entry);
    return tablebytes(entries);
}

// Why gettext's tools cannot run here, or "" when they can.
std::string nogettext()
{
#ifdef _WIN32
    return "gettext's tools are not run under Windows";
#else
    if (std::system("command -v msgfmt >/dev/null && command -v msgcat >/dev/null && command -v msgmerge >/dev/null") != 0)
        return "gettext's tools (msgfmt, msgcat, msgmerge) are not installed";
    return std::string();
#endif
}

#define NEEDGETTEXT() \
    if (std::string why = nogettext(); !why.empty()) \
    GTEST_SKIP() << why

// Runs a command of gettext's tools in dir; "" when it succeeds, else the
// command and what it said.
std::string gettext(const scratchdir &dir, const std::string &command)
{
    std::string full = "cd '" + dir.path.string() + "' && " + command + " 2>gettext.said";
    int status = std::system(full.c_str());
    std::string complaint = getfile(dir / "gettext.said");
    fs::remove(dir / "gettext.said");
    return status == 0 ? std::string() : command + " failed:\n" + complaint;
}

TEST(po, writesoneentrypertableentry)
{
    scratchdir dir;
    EXPECT_EQ(dump(dir, tablebytes({{7, "k", u"v\u00E9"}, {8, "multi", u"a\nb\n"}, {9, "esc", u"\"\\\t"}, {10, "k", u"v\u00E9"}})),
              outcome::done);
    EXPECT_EQ(said, "");
    // The header is gettext's standard one; gettextacceptseveryfileitwrites
    // has msgfmt check it.
    // Its lines end in LF, as gettext's tools end theirs, on every system.
    std::string po = getfile(dir / "t.po");
    EXPECT_EQ(po.find('\r'), std::string::npos) << po;
    std::size_t entries = po.find("\n\n#. tag 7");
    ASSERT_NE(entries, std::string::npos) << po;
    std::string header = po.substr(0, entries + 1);
    EXPECT_NE(header.find("\nmsgid \"\"\nmsgstr \"\"\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\n\"Project-Id-Version: t.dat\\n\"\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"), std::string::npos) << header;
    EXPECT_EQ(po.substr(entries + 1),
              "\n#. tag 7\nmsgctxt \"k\"\nmsgid \"v\xC3\xA9\"\nmsgstr \"\"\n"
              "\n#. tag 8\nmsgctxt \"multi\"\nmsgid \"\"\n\"a\\n\"\n\"b\\n\"\nmsgstr \"\"\n"
              "\n#. tag 9\nmsgctxt \"esc\"\nmsgid \"\\\"\\\\\\t\"\nmsgstr \"\"\n"
              "\n#. tag 10 repeat 2\nmsgctxt \"k (repeat 2)\"\nmsgid \"v\xC3\xA9\"\nmsgstr \"\"\n");
    EXPECT_EQ(listdir(dir.path), "t.dat\nt.po\n");
}

// Runs under Wine too: nothing here needs gettext.
TEST(po, roundtripsthetablebyteforbyte)
{
    for (const auto &entries : {std::vector<strentry>{}, manyscripts()}) {
        scratchdir dir;
        std::string table = tablebytes(entries);
        ASSERT_EQ(dump(dir, table), outcome::done) << said;
        fs::remove(dir / "t.dat");
        ASSERT_EQ(build(dir, "t.po"), outcome::done) << said;
        EXPECT_EQ(getfile(dir / "t.dat"), table) << entries.size() << " entries";
        EXPECT_EQ(listdir(dir.path), "t.dat\nt.po\n");
    }
}

// More entries than the readers take in one block, a line longer than a
// block, and twins far apart, a long one among them: every entry's lines are
// as the rule numbers them, and the table comes back byte for byte.
TEST(po, alargetablekeepsitstwinsnumberedandcomesback)
{
    struct entry {
        strentry table;
        std::string msgid;  // as the PO file writes it
    };
    const std::string longtext = [] {
        std::string text;
        for (int i = 0; i < 700000; ++i)
            text += "\xD1\x8F";
        return text + "\\\"end";
    }();
    std::vector<entry> entries;
    for (std::uint32_t i = 0; i < 50000; ++i)
        entries.push_back({{i, "k" + std::to_string(i % 1000), u"v"}, "v"});
    for (std::uint32_t i : {20000u, 45000u})
        entries[i] = {{i, "long", std::u16string(700000, u'\u044F') + u"\"end"}, longtext};
    // No key looks like a repeat, so the Nth entry of one key and value is
    // repeat N.
    std::map<std::pair<std::string, std::u16string>, unsigned> seen;
    std::vector<strentry> table;
    std::string lines;
    for (const entry &e : entries) {
        table.push_back(e.table);
        unsigned n = ++seen[{e.table.key, e.table.value}];
        std::string repeat = n > 1 ? std::to_string(n) : std::string();
        lines += "\n#. tag " + std::to_string(e.table.tag) + (n > 1 ? " repeat " + repeat : "") + "\nmsgctxt \"" +
                 e.table.key + (n > 1 ? " (repeat " + repeat + ")" : "") + "\"\nmsgid \"" + e.msgid + "\"\nmsgstr \"\"\n";
    }
    scratchdir dir;
    std::string bytes = tablebytes(table);
    ASSERT_EQ(dump(dir, bytes), outcome::done) << said;
    std::string po = getfile(dir / "t.po");
    std::size_t first = po.find("\n\n#. tag 0\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_TRUE(po.compare(first + 1, std::string::npos, lines) == 0) << "the entries' lines differ";
    fs::remove(dir / "t.dat");
    ASSERT_EQ(build(dir, "t.po"), outcome::done) << said;
    EXPECT_TRUE(getfile(dir / "t.dat") == bytes) << "the table differs";
}

TEST(po, reportswhatpocannotcarryandwritesastandin)
{
    scratchdir dir;
    EXPECT_EQ(dump(dir, uncarriedtable()), outcome::partial);
    std::string lines;
    std::vector<strentry> back;
    for (const auto &u : uncarriedentries()) {
        lines += u.line + "\n";
        back.push_back({u.entry.tag, u.key, u.value});
    }
    EXPECT_EQ(said, lines);
    EXPECT_EQ(build(dir, "t.po"), outcome::done) << said;
    EXPECT_EQ(getfile(dir / "t.dat"), tablebytes(back));
}

TEST(po, adamagedtablewritesnothing)
{
    scratchdir dir;
    putfile(dir / "t.po", "my po");
    EXPECT_EQ(dump(dir, le32(2) + le32(1)), outcome::failed);
    EXPECT_EQ(said, "damaged string table t.dat: 2 entries cannot fit in 8 bytes\n");
    EXPECT_EQ(getfile(dir / "t.po"), "my po");
    EXPECT_EQ(listdir(dir.path), "t.dat\nt.po\n");
}

TEST(po, gettextacceptseveryfileitwrites)
{
    NEEDGETTEXT();
    for (const std::string &table : {tablebytes({}), tablebytes(manyscripts()), uncarriedtable()}) {
        scratchdir dir;
        dump(dir, table);
        EXPECT_EQ(gettext(dir, "msgfmt --check -o /dev/null t.po"), "");
    }
}

// msgcat rewraps every long line and writes the escapes its own way.
TEST(po, afilemsgcatrewrotebuildsthesametable)
{
    NEEDGETTEXT();
    for (const char *width : {"-w 30", ""}) {
        scratchdir dir;
        std::string table = tablebytes(manyscripts());
        dump(dir, table);
        ASSERT_EQ(gettext(dir, std::string("msgcat ") + width + " -o cat.po t.po"), "");
        EXPECT_NE(getfile(dir / "cat.po"), getfile(dir / "t.po"));
        fs::remove(dir / "t.dat");
        EXPECT_EQ(build(dir, "cat.po"), outcome::done) << said;
        EXPECT_EQ(getfile(dir / "t.dat"), table) << width;
    }
}

// A translator's file of the last version, brought up to a new table by
// msgmerge: kept translations, a fuzzy one, a new entry and an obsolete one.
TEST(po, afilemsgmergeupdatedbuildstheintendedtable)
{
    NEEDGETTEXT();
    scratchdir dir;
    putfile(dir / "old.po",
            "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Language: de\\n\"\n\n"
            "# Checked by the team.\n#. tag 1\nmsgctxt \"greeting\"\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n\n"
            "#. tag 2\nmsgctxt \"farewell\"\nmsgid \"Goodbye for now\"\nmsgstr \"Bis bald\"\n\n"
            "#. tag 3\nmsgctxt \"removed\"\nmsgid \"Gone in the new version\"\nmsgstr \"Weg\"\n\n"
            "#. tag 4\nmsgctxt \"lines\"\nmsgid \"\"\n\"first\\n\"\n\"second\"\nmsgstr \"\"\n\"erste\\n\"\n\"zweite\"\n");
    dump(dir, tablebytes({{10, "greeting", u"Hello"},
                          {20, "farewell", u"Goodbye for now!"},
                          {30, "new", u"Brand-new text"},
                          {40, "lines", u"first\nsecond"}}),
         "new.pot");
    ASSERT_EQ(gettext(dir, "msgmerge -q -o merged.po old.po new.pot"), "");
    std::string merged = getfile(dir / "merged.po");
    EXPECT_NE(merged.find("#, fuzzy"), std::string::npos) << merged;
    EXPECT_NE(merged.find("#~ msgctxt \"removed\""), std::string::npos) << merged;

    EXPECT_EQ(build(dir, "merged.po"), outcome::done) << said;
    EXPECT_EQ(getfile(dir / "t.dat"), tablebytes({{10, "greeting", u"Hallo"},
                                                   {20, "farewell", u"Goodbye for now!"},
                                                   {30, "new", u"Brand-new text"},
                                                   {40, "lines", u"erste\nzweite"}}));
    EXPECT_EQ(build(dir, "merged.po", true), outcome::done) << said;
    EXPECT_EQ(getfile(dir / "t.dat"), tablebytes({{10, "greeting", u"Hallo"},
                                                   {20, "farewell", u"Bis bald"},
                                                   {30, "new", u"Brand-new text"},
                                                   {40, "lines", u"erste\nzweite"}}));
}

// A translator's copy saved with LF line ends (as polib and most editors
// save one), merged by gettext's tools with the dump's own file, or with one
// of CR LF lines as earlier dumps wrote: msgcat joins the two, msgmerge
// brings the copy up to the template, and the merged file builds the
// translated table. msgcat keeps both of two comments that differ in their
// line ends, so an entry of the CR LF file holds its tag comment twice.
TEST(po, atranslatorslfcopymergedwiththedumpsfilebuilds)
{
    NEEDGETTEXT();
    const std::vector<strentry> source = {
        {1, "menu.file", u"File"}, {2, "menu.quit", u"Quit"}, {3, "same", u"x"}, {4, "same", u"x"}, {5, "lines", u"a\nb"}};
    const std::vector<strentry> translated = {
        {1, "menu.file", u"Файл"}, {2, "menu.quit", u"Выход"}, {3, "same", u"x"}, {4, "same", u"икс"}, {5, "lines", u"а\nб"}};
    auto replaced = [](std::string text, const std::string &from, const std::string &to) {
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    for (bool crlf : {false, true}) {
        for (const char *merge : {"msgcat -o merged.po t.po ru.po", "msgmerge -q -o merged.po ru.po t.po"}) {
            scratchdir dir;
            ASSERT_EQ(dump(dir, tablebytes(source)), outcome::done) << said;
            std::string po = getfile(dir / "t.po");
            std::string ru = replaced(po, "\"File\"\nmsgstr \"\"", "\"File\"\nmsgstr \"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB\"");
            ru = replaced(ru, "\"Quit\"\nmsgstr \"\"", "\"Quit\"\nmsgstr \"\xD0\x92\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4\"");
            ru = replaced(ru, "(repeat 2)\"\nmsgid \"x\"\nmsgstr \"\"", "(repeat 2)\"\nmsgid \"x\"\nmsgstr \"\xD0\xB8\xD0\xBA\xD1\x81\"");
            ru = replaced(ru, "\"b\"\nmsgstr \"\"", "\"b\"\nmsgstr \"\"\n\"\xD0\xB0\\n\"\n\"\xD0\xB1\"");
            putfile(dir / "ru.po", ru);
            if (crlf) {
                std::string withcr;
                for (char c : po)
                    withcr += c == '\n' ? std::string("\r\n") : std::string(1, c);
                putfile(dir / "t.po", withcr);
            }
            ASSERT_EQ(gettext(dir, merge), "");
            EXPECT_EQ(build(dir, "merged.po"), outcome::done) << merge << (crlf ? ", CR LF" : "") << ": " << said;
            EXPECT_EQ(getfile(dir / "t.dat"), tablebytes(translated)) << merge << (crlf ? ", CR LF" : "");
        }
    }
}

// PO files as translators' tools and hand editing leave them, and the
// tables they build.
TEST(po, readswhattranslatorstoolswrite)
{
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // The reader takes the file a MiB at a time and lays each entry over the
    // bytes it has read: the last line of an entry with long fields, split
    // by the second MiB, after 2 MB of comments it has passed over.
    const std::string longid(20000, 'x');
    const std::string split = [&] {
        std::string entry = "#. tag 4294967295\nmsgctxt \"k\"\nmsgid \"" + longid + "\"\n";
        std::string comments;
        while (comments.size() + entry.size() + 1000 < (2u << 20) - 3)
            comments += "# " + std::string(997, 'c') + "\n";
        comments += "#" + std::string((2u << 20) - 3 - comments.size() - entry.size() - 2, 'c') + "\n";
        return comments + entry + "msgstr \"\"\n#. tag 1\nmsgctxt \"b\"\nmsgid \"y\"\nmsgstr \"\"\n";
    }();
    struct readcase {
        const char *what;
        std::string po;
        std::vector<strentry> table;
        std::vector<strentry> withfuzzy;  // when it differs
    } cases[] = {
        {"only a header, as an empty table dumps", header, {}, {}},
        {"msgstr when it is not empty, else msgid",
         header + "#. tag 1\nmsgctxt \"a\"\nmsgid \"src\"\nmsgstr \"dst\"\n\n#. tag 2\nmsgctxt \"b\"\nmsgid \"kept\"\nmsgstr \"\"\n",
         {{1, "a", u"dst"}, {2, "b", u"kept"}}, {}},
        {"every kind of comment, in any order",
         header + "# translator\n#\n#: file.c:12\n#. tag 5\n#. a note for translators\n#, c-format, no-wrap\n#| msgid \"old\"\n"
                  "#. tag the menu entries\n#. tag\n#. tagline\nmsgctxt \"k\"\nmsgid \"v\"\nmsgstr \"w\"\n",
         {{5, "k", u"w"}}, {}},
        {"the same tag comment twice, as msgcat leaves one of CR LF and one of LF",
         header + "#. #-#-#-#-#  a.po  #-#-#-#-#\n#. tag 5 repeat 2\r\n#. #-#-#-#-#  b.po  #-#-#-#-#\n#. tag 5 repeat 2\n"
                  "msgctxt \"k (repeat 2)\"\nmsgid \"v\"\nmsgstr \"w\"\n",
         {{5, "k", u"w"}}, {}},
        {"LF and CR LF lines mixed",
         header + "#. tag 1\r\nmsgctxt \"a\"\nmsgid \"x\"\r\nmsgstr \"\"\n\r\n#. tag 2\nmsgctxt \"b\"\r\nmsgid \"y\"\nmsgstr \"\"\r\n",
         {{1, "a", u"x"}, {2, "b", u"y"}}, {}},
        {"charset= outside the Content-Type field",
         "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: charset=latin1\\n\"\n\"Content-Type: text/plain\\n\"\n\n"
         "#. tag 1\nmsgctxt \"k\"\nmsgid \"v\"\nmsgstr \"\"\n",
         {{1, "k", u"v"}}, {}},
        {"a fuzzy translation only when asked",
         header + "#. tag 1\n#, c-format,fuzzy\nmsgctxt \"k\"\nmsgid \"source\"\nmsgstr \"guess\"\n", {{1, "k", u"source"}},
         {{1, "k", u"guess"}}},
        {"obsolete entries and their comments are passed over",
         header + "#. tag 1\nmsgctxt \"a\"\nmsgid \"x\"\nmsgstr \"\"\n\n# note\n#. tag 9\n#~ msgctxt \"gone\"\n#~ msgid \"y\"\n"
                  "#~ msgstr \"\"\n#~ \"more\"\n\n#. tag 2\nmsgctxt \"b\"\nmsgid \"z\"\nmsgstr \"\"\n",
         {{1, "a", u"x"}, {2, "b", u"z"}}, {}},
        {"strings continued over lines, several on a line, blanks around them",
         header + "  #. tag 3\n\tmsgctxt  \"ke\"   \"y\"\nmsgid \"\"\n  \"one \"\n\"two\"\t\nmsgstr\"\"\n", {{3, "key", u"one two"}}, {}},
        {"escapes", header + "#. tag 1\nmsgctxt \"k\"\nmsgid \"\\a\\b\\f\\v\\r\\'\\?\\101\\60\\x42\\x7a!\\t\\\\\"\nmsgstr \"\"\n",
         {{1, "k", u"\a\b\f\v\r'?A0Bz!\t\\"}}, {}},
        {"CR LF lines and a byte order mark",
         "\xEF\xBB\xBFmsgid \"\"\r\nmsgstr \"\"\r\n\r\n#. tag 1\r\nmsgctxt \"k\"\r\nmsgid \"\xD0\xAF\"\r\nmsgstr \"\"\r\n",
         {{1, "k", u"Я"}}, {}},
        {"an empty key and value are not a header",
         header + "#. tag 0\nmsgctxt \"\"\nmsgid \"\"\nmsgstr \"\"\n", {{0, "", u""}}, {}},
        {"the repeat is taken off the key",
         header + "#. tag 1   repeat  12 \nmsgctxt \"k (repeat 12)\"\nmsgid \"v\"\nmsgstr \"\"\n", {{1, "k", u"v"}}, {}},
        {"a template's charset placeholder and a header with no tag",
         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=CHARSET\\n\"\n\n#. tag 4294967295\nmsgctxt \"k\"\nmsgid \"v\"\nmsgstr \"\"",
         {{4294967295u, "k", u"v"}}, {}},
        {"a line split where the reader reads on", split, {{4294967295u, "k", widen(longid)}, {1, "b", u"y"}}, {}},
    };
    for (const auto &c : cases) {
        for (bool usefuzzy : {false, true}) {
            scratchdir dir;
            putfile(dir / "t.po", c.po);
            EXPECT_EQ(build(dir, "t.po", usefuzzy), outcome::done) << c.what;
            EXPECT_EQ(said, "") << c.what;
            const auto &want = usefuzzy && !c.withfuzzy.empty() ? c.withfuzzy : c.table;
            EXPECT_EQ(getfile(dir / "t.dat"), tablebytes(want)) << c.what << (usefuzzy ? ", fuzzy used" : "");
        }
    }
}

// text as UTF-16, after mark, its units low byte first or, bigendian, high
// byte first: ASCII text as a Windows editor saves it as "Unicode".
std::string utf16(const std::string &mark, const std::string &text, bool bigendian)
{
    std::string saved = mark;
    for (char c : text)
        saved += bigendian ? std::string{'\0', c} : std::string{c, '\0'};
    return saved;
}

// Each is one line naming the line of the file (or the file, for one that is
// not PO text at all), and the table stays as it was.
TEST(po, refusesinonelinewhatitcannottake)
{
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    const std::string good = "#. tag 1\nmsgctxt \"a\"\nmsgid \"x\"\nmsgstr \"\"\n\n";  // lines 5 to 9 after the header
    const std::string noentry = "t.po holds no entry, not even the header of a PO file";
    struct refusal {
        const char *what;
        std::string po;
        std::string line;
        bool made = true;  // false: no file at all
    } cases[] = {
        {"no file", "", "cannot open t.po" + nosuchfile(), false},
        // Not even a header: no dump of a table, so no table is emptied.
        {"an empty file", "", noentry},
        {"only blank lines and comments", "\n  \r\n# a comment\n#, fuzzy\n\n#: src.c:1\n", noentry},
        {"a lone tag comment", "#. tag 3", noentry},
        {"a byte order mark alone", "\xEF\xBB\xBF\r\n", noentry},
        {"obsolete entries alone", "#. tag 1\n#~ msgctxt \"k\"\n#~ msgid \"v\"\n#~ msgstr \"\"\n", noentry},
        {"an entry without its tag comment", header + good + "#. tag\nmsgctxt \"b\"\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 11 of t.po holds an entry without its tag comment (#. tag N)"},
        {"a plural entry", header + good + "#. tag 2\nmsgctxt \"b\"\nmsgid \"y\"\nmsgid_plural \"ys\"\nmsgstr[0] \"\"\n",
         "line 13 of t.po holds a plural entry, which a string table cannot hold"},
        {"a plural translation alone", header + "#. tag 2\nmsgctxt \"b\"\nmsgid \"y\"\nmsgstr[0] \"\"\n",
         "line 8 of t.po holds a plural entry, which a string table cannot hold"},
        {"bytes that are not UTF-8", header + good + "#. tag 2\nmsgctxt \"b\"\nmsgid \"\"\n\"ok\"\n\"caf\xE9\"\nmsgstr \"\"\n",
         "line 14 of t.po holds a string that is not valid UTF-8"},
        {"an escape that is not UTF-8", header + "#. tag 2\nmsgctxt \"\\xff\"\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 6 of t.po holds a string that is not valid UTF-8"},
        {"a surrogate written in UTF-8", header + "#. tag 2\nmsgctxt \"b\"\nmsgid \"\xED\xA0\x80\"\nmsgstr \"\"\n",
         "line 7 of t.po holds a string that is not valid UTF-8"},
        {"a zero character", header + "#. tag 2\nmsgctxt \"b\"\nmsgid \"a\\0b\"\nmsgstr \"\"\n",
         "line 7 of t.po holds a zero character, which gettext's tools take for the end of a string"},
        {"an entry without msgctxt", header + "#. tag 2\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 6 of t.po holds an entry without msgctxt, which holds its key"},
        {"an entry without msgstr", header + "#. tag 2\nmsgctxt \"b\"\nmsgid \"y\"\n\n" + good,
         "line 6 of t.po holds an entry without msgstr"},
        {"msgctxt without msgid", header + "#. tag 2\nmsgctxt \"b\"\n",
         "line 6 of t.po holds msgctxt without msgid"},
        {"msgstr without msgid", header + "msgstr \"y\"\n", "line 5 of t.po holds msgstr without msgid"},
        {"a line that is not PO", header + good + "msgtxt \"b\"\n", "line 10 of t.po is not a line of a PO file"},
        {"a string after no keyword", header + "#. tag 2\n\"lost\"\n", "line 6 of t.po holds a string that follows no keyword"},
        {"a keyword without its string", header + "#. tag 2\nmsgctxt\n", "line 6 of t.po holds a keyword without its string"},
        {"text after a string", header + "#. tag 2\nmsgctxt \"b\" # note\n",
         "line 6 of t.po holds something other than a string after its keyword"},
        {"a string left open", header + "#. tag 2\nmsgctxt \"b\nmsgid \"y\"\n",
         "line 6 of t.po holds a string without its closing quote"},
        {"an unknown escape", header + "#. tag 2\nmsgctxt \"\\q\"\n", "line 6 of t.po holds an unknown escape sequence"},
        {"a tag above 32 bits", header + "#. tag 4294967296\nmsgctxt \"b\"\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 5 of t.po holds a tag above 4294967295"},
        {"two tag comments", header + "#. tag 1\n#. tag 2\nmsgctxt \"b\"\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 6 of t.po holds a second tag comment for one entry"},
        {"a repeat its msgctxt does not end in", header + "#. tag 1 repeat 3\nmsgctxt \"b (repeat 2)\"\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 6 of t.po holds a msgctxt that does not end in the \" (repeat N)\" its tag comment names"},
        {"a charset other than UTF-8",
         "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n" + good,
         "line 1 of t.po holds a header that names the charset ISO-8859-1, not UTF-8: convert the file with msgconv -t UTF-8"},
        // Only the Content-Type field names the file's charset.
        {"another charset after a field that mentions UTF-8",
         "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: charset=UTF-8 tools\\n\"\n\"content-type: text/plain; Charset=KOI8-R\\n\"\n\n" +
             good,
         "line 1 of t.po holds a header that names the charset KOI8-R, not UTF-8: convert the file with msgconv -t UTF-8"},
        // Files that are not PO text as the reader reads it: said as what they are.
        {"UTF-16 with its byte order mark", utf16("\xFF\xFE", header + good, false), "t.po is saved as UTF-16: save it as UTF-8"},
        {"UTF-16 big-endian without one", utf16("", header + good, true), "t.po is saved as UTF-16: save it as UTF-8"},
        {"lines ended by CR alone", "# a comment\rmsgid \"\"\rmsgstr \"\"\r\r#. tag 1\rmsgctxt \"a\"\rmsgid \"x\"\rmsgstr \"\"\r",
         "t.po has lines ended by CR alone: save it with LF line ends"},
        // Tag comments that are meant as one but are none.
        {"a negative tag", header + good + "#. tag -1\nmsgctxt \"b\"\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 10 of t.po holds a tag comment that is not \"#. tag N\" or \"#. tag N repeat M\""},
        {"a tag in hexadecimal", header + "#. tag 0x10\nmsgctxt \"b\"\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 5 of t.po holds a tag comment that is not \"#. tag N\" or \"#. tag N repeat M\""},
        {"a tag with more after it", header + "#. tag 5 extra\nmsgctxt \"b\"\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 5 of t.po holds a tag comment that is not \"#. tag N\" or \"#. tag N repeat M\""},
        {"a repeat without its number", header + "#. tag 5 repeat\nmsgctxt \"b\"\nmsgid \"y\"\nmsgstr \"\"\n",
         "line 5 of t.po holds a tag comment that is not \"#. tag N\" or \"#. tag N repeat M\""},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        if (c.made)
            putfile(dir / "t.po", c.po);
        putfile(dir / "t.dat", "my table");
        EXPECT_EQ(build(dir, "t.po"), outcome::failed) << c.what;
        EXPECT_EQ(said, c.line + "\n") << c.what;
        EXPECT_EQ(getfile(dir / "t.dat"), "my table") << c.what;
        EXPECT_EQ(listdir(dir.path), c.made ? "t.dat\nt.po\n" : "t.dat\n") << c.what;
    }
}

// A PO file larger than the machine's memory is told before any of it is
// read: a sparse file, which would read as zeros.
TEST(po, afilelargerthanthemachinesmemoryistoldfirst)
{
    std::uint64_t machine = physicalmemory();
    if (machine == 0)
        GTEST_SKIP() << "the system does not say how much memory it has";
    scratchdir dir;
    putfile(dir / "t.dat", "my table");
    putfile(dir / "t.po", "");
    std::error_code failure;
    fs::resize_file(dir / "t.po", machine + 1, failure);
    if (failure)
        GTEST_SKIP() << "no sparse file of " << machine + 1 << " bytes here";
    EXPECT_EQ(build(dir, "t.po"), outcome::failed);
    EXPECT_EQ(said, needsmemory("t.po", machine + 1, machine) + "\n");
    EXPECT_EQ(getfile(dir / "t.dat"), "my table");
    EXPECT_EQ(listdir(dir.path), "t.dat\nt.po\n");
}

}  // namespace
