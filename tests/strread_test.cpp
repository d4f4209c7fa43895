// The string table reader, the text form reader and the PO reader on plain
// bytes: the problem each gives back, with no path and no report near them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/messages.h"
#include "strtable/heldtable.h"
#include "strtable/po/pofile.h"
#include "strtable/strread.h"
#include "strtable/strunits.h"
#include "strtable/textform.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

struct row {
    const char *label;
    std::string bytes;
    problemkind kind;
    std::string detail;
    std::uint64_t number = 0;  // the line, for a line's problem
};

void expectproblem(const problem &found, const row &r)
{
    EXPECT_EQ(found.kind, r.kind);
    EXPECT_EQ(found.detail, r.detail);
    EXPECT_EQ(found.number, r.number);
}

std::string record(std::uint32_t tag, std::uint32_t valuelength, std::uint32_t keylength)
{
    return le32(tag) + le32(valuelength) + le32(keylength);
}

// The dumper's reader, which opens the file again for the values and the
// keys, and the reader of the whole table find the same damage.
TEST(strread, tablereadersrefuseadamagedlayout)
{
    const std::vector<row> rows = {
        {"a clean table", tablebytes({{1, "k", u"v"}, {2, "key", u"value"}}), problemkind::none, ""},
        {"a short count", "ab", problemkind::damagedtable, "it is shorter than its 4-byte count"},
        {"a count that cannot fit", le32(5) + record(1, 0, 0), problemkind::damagedtable,
         "5 entries cannot fit in 16 bytes"},
        {"a value past the end", le32(1) + record(1, 10, 0) + "abc", problemkind::damagedtable,
         "the value of entry 0 runs past the end of the file"},
        {"a key past the end", le32(2) + record(1, 0, 1) + record(2, 0, 5) + "k", problemkind::damagedtable,
         "the key of entry 1 runs past the end of the file"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        auto reopen = [&](std::uint64_t &size) {
            size = r.bytes.size();
            return bytestream(r.bytes);
        };
        strreader reader;
        expectproblem(openstrtable(bytestream(r.bytes), r.bytes.size(), reopen, reader), r);
        unittable whole;
        expectproblem(readunittable(bytestream(r.bytes).get(), r.bytes.size(), whole), r);
    }
}

// The file opened again is no longer the one checked: the table cannot be
// read, and that is none of the system's errors.
TEST(strread, atablethatchangesbetweenopensisunreadable)
{
    const std::string bytes = tablebytes({{1, "k", u"v"}});
    auto reopen = [&](std::uint64_t &size) {
        size = bytes.size() + 1;
        return bytestream(bytes);
    };
    strreader reader;
    problem found = openstrtable(bytestream(bytes), bytes.size(), reopen, reader);
    EXPECT_EQ(found.kind, problemkind::unreadable);
    EXPECT_EQ(found.error, 0);
}

TEST(strread, textformreaderrefusesabadline)
{
    const std::vector<row> rows = {
        {"a clean text form", "1\r\n7 key a value\r\n", problemkind::none, ""},
        {"no count", "", problemkind::wholefile, "holds no entry count"},
        {"fewer lines than the count", "2\r\n1 a b\r\n", problemkind::wholefile, "ends after 1 of its 2 entry lines"},
        {"a line without a tag", "1\r\nx a b\r\n", problemkind::atline, "does not start with a tag", 2},
        {"a tag too large", "1\r\n\r\n4294967296 a b\r\n", problemkind::atline, tagtoolarge, 3},
        {"a key and no value", "1\r\n7 key\r\n", problemkind::atline, "holds a tag and a key but no value", 2},
        {"a UTF-16 byte order mark", std::string("\xFF\xFE" "1\0\r\0\n\0", 8), problemkind::wholefile,
         "is saved as UTF-16: save it as ANSI or UTF-8"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        heldtable table;
        expectproblem(readtextform(bytestream(r.bytes).get(), table), r);
    }
}

TEST(strread, poreaderrefusesabadline)
{
    const std::string header = "msgid \"\"\nmsgstr \"\"\n";
    const std::string entry = "msgctxt \"k\"\nmsgid \"v\"\nmsgstr \"\"\n";
    const std::vector<row> rows = {
        {"a clean PO file", header + "\n#. tag 3\n" + entry, problemkind::none, ""},
        {"an empty file", "", problemkind::wholefile, "holds no entry, not even the header of a PO file"},
        {"an entry without its tag", header + "\n" + entry, problemkind::atline,
         "holds an entry without its tag comment (#. tag N)", 4},
        {"a tag too large", "#. tag 4294967296\n" + entry, problemkind::atline, tagtoolarge, 1},
        // Unlike the text form, the PO file has no code page to fall back on.
        {"a UTF-16 byte order mark", std::string("\xFF\xFE#\0\n\0", 6), problemkind::wholefile,
         "is saved as UTF-16: save it as UTF-8"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        poentries entries;
        expectproblem(readpoentries(bytestream(r.bytes).get(), r.bytes.size(), false, entries), r);
    }
}

}  // namespace
