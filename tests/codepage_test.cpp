// Turning text between Windows code pages, as the console frame does for the
// typed word (console input code page to ANSI) and for every line it prints
// (ANSI to the console output code page).
#include <gtest/gtest.h>

#include "common/names.h"

namespace {

TEST(codepage, convertsbetweenconsoleandansicodepages)
{
    struct convertcase {
        const char *what;
        std::string text;
        unsigned from, to;
        std::string want;
    } cases[] = {
        {"e acute typed at a western European console", "caf\x82", 850, 1252, "caf\xE9"},
        {"the same name shown at that console; it has no euro sign", "na\xEFve\x80.txt", 1252, 850,
         "na\x8Bve?.txt"},
        {"a US console", "na\xEFve", 1252, 437, "na\x8Bve"},
        {"a UTF-8 console shows every ANSI character", "na\xEFve\x80", 1252, 65001, "na\xC3\xAFve\xE2\x82\xAC"},
        {"typed at a UTF-8 console", "caf\xC3\xA9", 65001, 1252, "caf\xE9"},
        {"no best fit: an infinity sign does not become an 8", "\xE2\x88\x9E", 65001, 1252, "?"},
        {"ASCII is the same", "plain name.txt", 850, 1252, "plain name.txt"},
        {"one code page both ways", "\x82\xFF", 850, 850, "\x82\xFF"},
        {"a code page the system does not know", "\x82\xFF", 850, 12345, "\x82\xFF"},
        {"empty", "", 850, 1252, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convertcodepage(c.text, c.from, c.to), c.want) << c.what;
}

}  // namespace
