// Flat names the extractor must accept, end to end: each lands byte-exact
// directly in BASE under its own name, the list file carries it, nothing
// appears outside BASE, and packing the directory again gives back the
// archive. (The names it must refuse are in arcunpack_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/archive_fixtures.h"
#include "tests/support/toolrun.h"

namespace {

std::string flatof(std::string stored)
{
    std::replace(stored.begin(), stored.end(), '\\', '%');
    return stored;
}

TEST(names, acceptednameslandbyteexact)
{
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += static_cast<char>(b);
    // Stored names; a backslash becomes '%' on disk.
    std::vector<std::string> names = {
        high, "\xE9t\xE9 \xC0 la plage", "blank inside", "100%", "%", "%lead", "dir\\sub\\file",
        ".hidden", "a..b", "..x", "-dash", "#hash~", "{braces}[](),;=+@!'$&`^",
    };
#ifdef _WIN32
    // Wine keeps a name on Linux as UTF-8, where these 128 characters pass the
    // 255-byte limit: there every high byte goes in one of two names.
    names[0] = high.substr(0, 64);
    names.push_back(high.substr(64));
#else
    // Windows refuses control bytes and <>"|?* in names, drops trailing dots
    // and blanks, folds case and caps a path at 260 characters.
    for (std::string name : {"tab\there", "ends blank ", "ends dot.", "...", "ctrl\x01\x1A\x1B\x7F", "<>\"|?*",
                             "CON", "nul.txt", "Case", "case", "\xFF"})
        names.push_back(name);
    names.push_back(std::string(255, 'L'));
#endif
    // The console shows a control byte as '?' and cuts a name past 200 bytes.
    const std::map<std::string, std::string> shown = {
        {"tab\there", "tab?here"},
        {"ctrl\x01\x1A\x1B\x7F", "ctrl????"},
        {std::string(255, 'L'), std::string(200, 'L') + "... (255 bytes)"},
    };
    std::vector<megentry> entries;
    std::string said = "number of files: " + std::to_string(names.size()) + "\n";
    std::string list = std::to_string(names.size()) + "\r\n";
    std::vector<std::string> ondisk = {"!!!LIST!!!.TXT"};
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        std::string flat = flatof(names[i]);
        entries.push_back({i, names[i], "body " + std::to_string(i) + everybyte().substr(i)});
        said += "extracting: " + (shown.count(flat) ? shown.at(flat) : flat) + "\n";
        list += std::to_string(i) + " " + flat + "\r\n";
        ondisk.push_back(flat);
    }
    std::sort(ondisk.begin(), ondisk.end());
    std::string listing;
    for (const auto &name : ondisk)
        listing += name + "\n";

    scratchdir dir;
    putfile(dir / "n.meg", megbytes(entries));
    EXPECT_EQ(runtool("arcunpack", dir.path, "n\n"), "input filename (without .meg): " + said);
    EXPECT_EQ(listdir(dir.path), "n\nn.meg\n");
    EXPECT_EQ(listdir(dir / "n"), listing);
    EXPECT_EQ(getfile(dir / "n" / "!!!LIST!!!.TXT"), list);
    for (const auto &e : entries)
        EXPECT_EQ(getfile(dir / "n" / flatof(e.storedname)), e.body) << flatof(e.storedname);

    // Unpacked again over its own files, each of which is then a file of an
    // earlier run in the entry's place (replaced through a temporary file
    // beside it), it gives the same files and nothing more.
    for (const auto &e : entries)
        putfile(dir / "n" / flatof(e.storedname), "an older body");
    EXPECT_EQ(runtool("arcunpack", dir.path, "n\n"), "input filename (without .meg): " + said);
    EXPECT_EQ(listdir(dir / "n"), listing);
    for (const auto &e : entries)
        EXPECT_EQ(getfile(dir / "n" / flatof(e.storedname)), e.body) << flatof(e.storedname);

    // Packed again, every stored '%' comes back as a backslash.
    for (auto &e : entries)
        std::replace(e.storedname.begin(), e.storedname.end(), '%', '\\');
    std::filesystem::remove(dir / "n.meg");
    runtool("arcpack", dir.path, "n\n");
    EXPECT_EQ(getfile(dir / "n.meg"), megbytes(entries));
}

}  // namespace
