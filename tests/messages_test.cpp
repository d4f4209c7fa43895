#include <gtest/gtest.h>

#include "common/messages.h"

namespace {

// What a line shows of a name, key or path taken from a file.
TEST(messages, printableshowsnocontrolbyteandcutslongtext)
{
    struct showcase {
        // A text with a zero byte needs its length given, or it would end there.
        std::string text;
        // The size counts the uncut text: 199 n and two escapes make 201, and the first escape is
        // the 200th byte shown.
        std::string shown;
    } cases[] = {
        {"", ""},
        {"plain name.txt", "plain name.txt"},
        {"\x1B[2J\x1B[1;1Hforged line", "?[2J?[1;1Hforged line"},
        {std::string("a\0b\r\n\t\x7F", 7), "a?b????"},
        {"\x80\xE9\xFF \x1F", "\x80\xE9\xFF ?"},
        {std::string(200, 'n'), std::string(200, 'n')},
        {std::string(201, 'n'), std::string(200, 'n') + "... (201 bytes)"},
        {std::string(199, 'n') + "\x1B\x1B", std::string(199, 'n') + "?... (201 bytes)"},
        {std::string(100000000, 'x'), std::string(200, 'x') + "... (100000000 bytes)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

}  // namespace
