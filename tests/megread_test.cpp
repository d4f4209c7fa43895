// The archive reader and the list file reader on plain bytes: the problem
// each gives back, with no path and no report anywhere near them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/listfile.h"
#include "archive/megread.h"
#include "common/files.h"
#include "tests/archive_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

// The archive read as the front ends read it: the header, then the tables.
problem readarchive(FILE *archive, std::uint64_t size, megindex &index)
{
    std::uint32_t count = 0;
    problem found = readmegheader(archive, size, count);
    return found ? found : readmegtables(archive, size, count, index);
}

// Sets the 32-bit field at offset of an archive's bytes.
std::string withfield(std::string bytes, std::size_t offset, std::uint32_t value)
{
    return bytes.replace(offset, 4, le32(value));
}

TEST(megread, refusesadamagedlayout)
{
    // Two entries, names "a" and "bc": the first record starts at 8 + 3 + 4.
    const std::string clean = megbytes({{1, "a", "xyz"}, {2, "bc", "w"}});
    const std::size_t records = 15;
    struct row {
        const char *label;
        std::string bytes;
        const char *detail;
    };
    const std::vector<row> rows = {
        {"a short header", "abc", "it is shorter than its 8-byte header"},
        // Each entry takes at least 22 bytes: 2 of name length and a record.
        {"a count that cannot fit", le32(5) + le32(5) + std::string(100, '\0'), "5 entries cannot fit in 108 bytes"},
        {"a name past the end", le32(1) + le32(1) + le16(50) + std::string(20, 'n'),
         "name 0 runs past the end of the file"},
        {"a name length past the end", le32(2) + le32(2) + le16(41) + std::string(42, 'n'),
         "the name table runs past the end of the file"},
        {"a record table past the end", clean.substr(0, records + 39), "the record table runs past the end of the file"},
        {"a record selecting no name", withfield(clean, records + 20 + 16, 2), "record 1 selects name 2 of 2"},
        {"bodies past the end", clean.substr(0, clean.size() - 1), "the bodies run past the end of the file"},
        {"sizes whose sum wraps in 32 bits", withfield(clean, records + 8, 0xFFFFFFFF),
         "the bodies run past the end of the file"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        fileptr archive = bytestream(r.bytes);
        ASSERT_TRUE(archive);
        megindex index;
        problem found = readarchive(archive.get(), r.bytes.size(), index);
        EXPECT_EQ(found.kind, problemkind::damagedarchive);
        EXPECT_EQ(found.detail, r.detail);
    }
}

TEST(megread, readsacleanarchiveandleavesthestreamatthebodies)
{
    const std::string bytes = megbytes({{1, "a", "xyz"}, {2, "dir\\bc", ""}, {3, "", "w"}});
    fileptr archive = bytestream(bytes);
    ASSERT_TRUE(archive);
    megindex index;
    problem found = readarchive(archive.get(), bytes.size(), index);
    ASSERT_FALSE(found) << found.detail;
    ASSERT_EQ(index.count, 3u);
    EXPECT_EQ(flatnameat(index, 0), "a");
    EXPECT_EQ(flatnameat(index, 1), "dir%bc");
    EXPECT_EQ(flatnameat(index, 2), "");
    EXPECT_EQ(index.bodybytes, 4u);
    EXPECT_EQ(index.bodies, bytes.size() - 4);
    std::uint64_t at = 0;
    ASSERT_TRUE(streamtell(archive.get(), at));
    EXPECT_EQ(at, index.bodies);
}

// Entries whose names fill more than one block of names read again: many
// short ones, and names long enough that a block ends at its size.
std::vector<megentry> manyentries(std::uint32_t count, std::size_t namelength)
{
    std::vector<megentry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name = "d\\" + std::to_string(i);
        name += std::string(namelength > name.size() ? namelength - name.size() : 0, static_cast<char>('a' + i % 26));
        entries.push_back({i, name, std::to_string(i % 7 == 0 ? 0 : i)});
    }
    return entries;
}

// The entries of the archive at path, each with its body read on in step,
// after the tables are read held, in step, or in step and then held.
enum class tableread { held, instep, instepthenheld };

struct readback {
    bool held = false;
    std::vector<megentry> entries;  // each with its flat name
};

readback readeach(const scratchdir &dir, const std::string &bytes, tableread how)
{
    readback got;
    putfile(dir / "t.meg", bytes);
    fileptr archive = openfile((dir / "t.meg").string(), "rb");
    std::uint32_t count = 0;
    EXPECT_FALSE(readmegheader(archive.get(), bytes.size(), count));
    megindex index;
    problem found = how == tableread::held ? readmegtables(archive.get(), bytes.size(), count, index)
                                           : readmegtablesinstep(archive.get(), bytes.size(), count, index);
    EXPECT_FALSE(found) << found.detail;
    if (how == tableread::instepthenheld) {
        EXPECT_FALSE(holdmegnames(archive.get(), index));
    }
    got.held = index.held;
    megrecords records = readmegrecords(archive.get(), index);
    megrecord record;
    std::string_view flatname;
    for (std::uint32_t i = 0; i < index.count; ++i) {
        if (!nextmegentry(records, index, record, flatname)) {
            ADD_FAILURE() << "entry " << i << " did not read";
            break;
        }
        std::string body(record.size, '\0');
        EXPECT_EQ(std::fread(&body[0], 1, body.size(), archive.get()), body.size());
        got.entries.push_back({record.tag, std::string(flatname), body});
    }
    EXPECT_EQ(std::fgetc(archive.get()), EOF);
    return got;
}

TEST(megread, namesreadagaininsteparethenamesheld)
{
    std::vector<megentry> many = manyentries(10000, 6);
    std::string outoforder = megbytes(many);
    // Record 1 selects name 2 and record 2 name 1: the names must be held.
    std::size_t records = 8 + 10000 * 2;
    for (const megentry &e : many)
        records += e.storedname.size();
    outoforder.replace(records + 20 + 16, 4, le32(2)).replace(records + 40 + 16, 4, le32(1));
    struct row {
        const char *label;
        std::string bytes;
        bool instep;  // whether readmegtablesinstep leaves the names unheld
    };
    const std::vector<row> rows = {
        {"many short names", megbytes(many), true},
        {"long names", megbytes(manyentries(40, 65535)), true},
        {"no entry", megbytes({}), true},
        {"records out of name order", outoforder, false},
    };
    scratchdir dir;
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        readback held = readeach(dir, r.bytes, tableread::held);
        ASSERT_TRUE(held.held);
        for (tableread how : {tableread::instep, tableread::instepthenheld}) {
            readback again = readeach(dir, r.bytes, how);
            EXPECT_EQ(again.held, how == tableread::instepthenheld || !r.instep);
            ASSERT_EQ(again.entries.size(), held.entries.size());
            for (std::size_t i = 0; i < held.entries.size(); ++i) {
                EXPECT_EQ(again.entries[i].tag, held.entries[i].tag);
                ASSERT_EQ(again.entries[i].storedname, held.entries[i].storedname) << i;
                EXPECT_EQ(again.entries[i].body, held.entries[i].body);
            }
        }
    }
    readback got = readeach(dir, megbytes(many), tableread::instep);
    EXPECT_EQ(got.entries[4097].storedname, "d%4097");
    EXPECT_EQ(got.entries[4097].body, "4097");
}

// The archive changed after its tables were read: each entry before the
// block or record that changed still reads, that one does not.
TEST(megread, anametablethatchangedbetweenthereadsisnotread)
{
    const std::vector<megentry> many = manyentries(10000, 6);
    const std::string bytes = megbytes(many);
    auto nameat = [&](std::uint32_t i) {
        std::size_t at = 8;
        for (std::uint32_t k = 0; k < i; ++k)
            at += 2 + many[k].storedname.size();
        return at;
    };
    const std::size_t recordtable = nameat(10000);
    struct row {
        const char *label;
        std::string changed;
        std::uint32_t first;  // the first entry that does not read
    };
    std::string byte = bytes, length = bytes, block = bytes, nameindex = bytes;
    byte[nameat(5000) + 3] = 'x';
    length[nameat(9000)] = static_cast<char>(length[nameat(9000)] - 1);
    // Two names of one block that trade their last bytes: the same block bytes, another order.
    std::swap(block[nameat(100) + 6], block[nameat(101) + 6]);
    nameindex.replace(recordtable + 20 * 6000 + 16, 4, le32(6001));
    const std::vector<row> rows = {
        {"a byte of a name", byte, 4096},
        {"a name's length", length, 8192},
        {"two names' bytes traded", block, 0},
        {"a record's name index", nameindex, 6000},
    };
    scratchdir dir;
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        ASSERT_EQ(r.changed.size(), bytes.size());
        putfile(dir / "c.meg", bytes);
        fileptr archive = openfile((dir / "c.meg").string(), "rb");
        std::uint32_t count = 0;
        ASSERT_FALSE(readmegheader(archive.get(), bytes.size(), count));
        megindex index;
        ASSERT_FALSE(readmegtablesinstep(archive.get(), bytes.size(), count, index));
        ASSERT_FALSE(index.held);
        putfile(dir / "c.meg", r.changed);  // the same file, written over
        megrecords records = readmegrecords(archive.get(), index);
        megrecord record;
        std::string_view flatname;
        std::uint32_t i = 0;
        while (i < count && nextmegentry(records, index, record, flatname)) {
            EXPECT_EQ(flatname, "d%" + many[i].storedname.substr(2)) << i;
            ++i;
        }
        EXPECT_EQ(i, r.first);
    }
}

TEST(listfile, givesthelineortheentrythatstopsthepacker)
{
    struct row {
        const char *label;
        std::string text;
        problemkind kind;
        const char *detail;
        std::uint64_t number;  // the line, or the refused entry's position
        const char *name;      // the refused entry's flat name
    };
    const std::vector<row> rows = {
        {"no count", "", problemkind::wholefile, "holds no entry count", 0, ""},
        {"a line without a name", "2\r\n1 a\r\n7\r\n", problemkind::atline, "holds a tag but no name", 3, ""},
        {"a line without a tag", "1\r\nname\r\n", problemkind::atline, "does not start with a tag", 2, ""},
        {"a refused name", "3\r\n1 a\r\n2 ..\r\n3 b/c\r\n", problemkind::refusedentry, "the name is a directory", 1, ".."},
        // A fault of the file is told before a name refused earlier in it.
        {"a fault after a refused name", "2\r\n1 ..\r\n2\r\n", problemkind::atline, "holds a tag but no name", 3, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        fileptr list = bytestream(r.text);
        ASSERT_TRUE(list);
        heldentries entries;
        problem found = readlist(list.get(), entries);
        EXPECT_EQ(found.kind, r.kind);
        EXPECT_EQ(found.detail, r.detail);
        EXPECT_EQ(found.number, r.number);
        EXPECT_EQ(found.name, r.name);
    }
}

TEST(listfile, readsnamesasthelistholdsthem)
{
    fileptr list = bytestream("2  \r\n5 a\r\n\r\n  6   b  c\r\n9 past the count\r\n");
    ASSERT_TRUE(list);
    heldentries entries;
    std::uint64_t entrylike = 0;
    problem found = readlist(list.get(), entries, &entrylike);
    ASSERT_FALSE(found) << found.detail;
    EXPECT_EQ(entrylike, 1u);
    ASSERT_EQ(entries.count, 2u);
    entryreader reader = readentries(entries);
    std::uint32_t tag = 0;
    std::string_view name;
    nextentry(reader, tag, name);
    EXPECT_EQ(tag, 5u);
    EXPECT_EQ(name, "a");
    nextentry(reader, tag, name);
    EXPECT_EQ(tag, 6u);
    EXPECT_EQ(name, "b  c");
}

}  // namespace
