// A good archive and a good string table cut at every length: each cut short
// of the whole is reported as damaged in one line, and nothing in BASE is
// written or changed. The work runs in this process, once per length.
#include <gtest/gtest.h>

#include "tests/archive_fixtures.h"
#include "strtable/strtabdump/strtabdump.h"
#include "common/messages.h"
#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"
#include "archive/arcunpack/arcunpack.h"
#include "tests/support/workrun.h"

namespace {

namespace fs = std::filesystem;

// True when said is the one line that begins with damaged, after the lines
// that may come before it.
::testing::AssertionResult onedamageline(const std::string &said, const std::string &before, const std::string &damaged)
{
    std::string rest = said;
    if (!before.empty() && rest.compare(0, before.size(), before) == 0)
        rest.erase(0, before.size());
    if (rest.compare(0, damaged.size(), damaged) == 0 && rest.find('\n') == rest.size() - 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "said:\n" << said;
}

TEST(truncation, everycutofanarchiveisreportedandwritesnothing)
{
    const std::string archive = megbytes({{7, "data\\one.bin", everybyte().substr(0, 30)},
                                          {4294967295u, "two", "2"},
                                          {0, "empty", ""},
                                          {9, "\xE9 last", "tail"}});
    scratchdir dir;
    for (std::size_t length = 0; length < archive.size(); ++length) {
        fs::remove_all(dir / "t");
        fs::create_directory(dir / "t");
        putfile(dir / "t" / "!!!LIST!!!.TXT", "my list");
        putfile(dir / "t" / "two", "my two");
        putfile(dir / "t.meg", archive.substr(0, length));
        std::string said = runwork(unpackbase, dir.path, "t");
        ASSERT_TRUE(onedamageline(said, "number of files: 4\n", "damaged archive t.meg: ")) << length << " bytes";
        ASSERT_EQ(listdir(dir.path), "t\nt.meg\n") << length << " bytes";
        ASSERT_EQ(listdir(dir / "t"), "!!!LIST!!!.TXT\ntwo\n") << length << " bytes";
        ASSERT_EQ(getfile(dir / "t" / "!!!LIST!!!.TXT"), "my list") << length << " bytes";
        ASSERT_EQ(getfile(dir / "t" / "two"), "my two") << length << " bytes";
    }
    // The whole archive is extracted: the cuts failed for their length alone.
    putfile(dir / "t.meg", archive);
    EXPECT_EQ(runwork(unpackbase, dir.path, "t"),
              "number of files: 4\nextracting: data%one.bin\nextracting: two\nextracting: empty\nextracting: \xE9 last\n");
    EXPECT_EQ(getfile(dir / "t" / "two"), "2");
}

TEST(truncation, everycutofastringtableisreportedandwritesnothing)
{
    const std::string table = tablebytes({{7, "greeting", widen("hello there")},
                                          {4294967295u, "\xE9t\xE9", u"\u00E9\u0410x"},
                                          {0, "k", widen("v")}});
    scratchdir dir;
    for (std::size_t length = 0; length < table.size(); ++length) {
        putfile(dir / "t.txt", "my text");
        putfile(dir / "t.dat", table.substr(0, length));
        std::string said = runwork(dumpbase, dir.path, "t");
        ASSERT_TRUE(onedamageline(said, "", "damaged string table t.dat: ")) << length << " bytes";
        ASSERT_EQ(listdir(dir.path), "t.dat\nt.txt\n") << length << " bytes";
        ASSERT_EQ(getfile(dir / "t.txt"), "my text") << length << " bytes";
    }
    putfile(dir / "t.dat", table);
    EXPECT_EQ(runwork(dumpbase, dir.path, "t"), lostcharacters("t.txt", 1, "t.dat") + "\n");
    EXPECT_EQ(getfile(dir / "t.txt"), "3\r\n7 greeting hello there\r\n4294967295 \xE9t\xE9 \xE9\x10x\r\n0 k v\r\n");
}

}  // namespace
