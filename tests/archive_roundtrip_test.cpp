#include <gtest/gtest.h>

#include "tests/archive_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

// Unpacks BASE.meg, packs the directory again and gives the new archive.
std::string unpackandpack(const scratchdir &dir, const std::string &archive)
{
    putfile(dir / "rt.meg", archive);
    runtool("arcunpack", dir.path, "rt\n");
    std::filesystem::remove(dir / "rt.meg");
    runtool("arcpack", dir.path, "rt\n");
    return getfile(dir / "rt.meg");
}

TEST(archiveroundtrip, givesbackthesamebytes)
{
    std::string highname;
    for (int b = 0x80; b <= 0xFF; ++b)
        highname += static_cast<char>(b);
#ifdef _WIN32
    const std::string blanks = "dir\\sub\\name with blanks";  // Windows refuses a blank at the end
#else
    const std::string blanks = "dir\\sub\\name with blanks ";
#endif
    const std::vector<std::vector<megentry>> archives = {
        {},
        {{0, "empty", ""}},
        {{1, "all\\bytes", everybyte()}, {0xFFFFFFFF, highname, std::string(3000, '\xFF')}, {2, "z", ""},
         {3, blanks, "\r\n\x1A\n"}, {4, ".hidden", "h"}},
    };
    for (const auto &entries : archives) {
        scratchdir dir;
        std::string archive = megbytes(entries);
        EXPECT_EQ(unpackandpack(dir, archive), archive) << entries.size() << " entries";
    }
}

// More entries than 16 bits can count. All share one name and one empty body,
// so one file on disk serves them all and the test stays quick.
TEST(archiveroundtrip, morethan65535entries)
{
    std::vector<megentry> entries;
    for (std::uint32_t i = 0; i < 65540; ++i)
        entries.push_back({i * 7, "same", ""});
    scratchdir dir;
    std::string archive = megbytes(entries);
    EXPECT_EQ(unpackandpack(dir, archive), archive);
}

}  // namespace
