#include <gtest/gtest.h>

#include "tests/strtab_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

// Dumps BASE.dat, builds it again from the text form and gives the new table;
// neither tool may say anything.
std::string dumpandbuild(const scratchdir &dir, const std::string &table)
{
    putfile(dir / "rt.dat", table);
    EXPECT_EQ(runtool("strtabdump", dir.path, "rt\n"), "input filename (without .dat): ");
    std::filesystem::remove(dir / "rt.dat");
    EXPECT_EQ(runtool("strtabbuild", dir.path, "rt\n"), "output filename (without .dat): ");
    return getfile(dir / "rt.dat");
}

// Tables whose entries the text form carries: keys of any bytes but zero and
// whitespace, values of units 0x0001 to 0x00FF that start with no whitespace
// and hold no line break, of any length.
TEST(strtabroundtrip, givesbackthesamebytes)
{
    std::string keybytes;
    std::u16string valueunits = u"!";
    for (int b = 1; b < 256; ++b) {
        if (!(b == ' ' || (b >= 0x09 && b <= 0x0D)))
            keybytes += static_cast<char>(b);
        if (b != '\r' && b != '\n')
            valueunits += static_cast<char16_t>(b);
    }
    const std::vector<std::vector<strentry>> tables = {
        {},
        {{7, "abc", u"hi"}},
        {{0, keybytes, valueunits},
         {4294967295u, "\xE9t\xE9", u"ends in blanks \t "},
         {2, "same", u"x"},
         {2, "same", u"x"},
         {3, std::string(5000, 'K'), std::u16string(10000, u'v') + u" \t\x0B\x0C end"},
         {4, "long", std::u16string(300000, u'w')}},
    };
    for (const auto &entries : tables) {
        scratchdir dir;
        std::string table = tablebytes(entries);
        EXPECT_EQ(dumpandbuild(dir, table), table) << entries.size() << " entries";
    }
}

// More entries than 16 bits can count, each its own line: over a MiB of
// records, of keys and of values, some of the fields far longer than the rest.
TEST(strtabroundtrip, manyentries)
{
    std::vector<strentry> entries;
    for (std::uint32_t i = 0; i < 220000; ++i) {
        std::string key = "k" + std::to_string(i) + std::string(i % 8, 'k');
        std::string value = std::to_string(i * 7) + std::string(i % 9, 'v');
        if (i % 70000 == 69999) {
            key += std::string(20000, 'K');
            value += std::string(30000, 'V');
        }
        entries.push_back({i * 61, key, widen(value)});
    }
    scratchdir dir;
    std::string table = tablebytes(entries);
    // Megabytes: a diff of them would take longer than the run.
    std::string back = dumpandbuild(dir, table);
    EXPECT_EQ(back.size(), table.size());
    EXPECT_TRUE(back == table);
}

}  // namespace
