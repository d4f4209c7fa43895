#include <gtest/gtest.h>

#include "copybytes.h"
#include "platform.h"
#include "toolrun.h"

namespace {

// A copy stops at the first write that fails: nothing more is read. (A
// stream opened for reading fails every write.)
TEST(copybytes, stopsatthefirstwritethatfails)
{
    scratchdir dir;
    putfile(dir / "in", std::string(3 * copyblock, 'i'));
    putfile(dir / "out", "");
    fileptr in = openfile((dir / "in").string(), "rb");
    fileptr out = openfile((dir / "out").string(), "rb");
    ASSERT_TRUE(in && out);
    EXPECT_EQ(copybytes(in.get(), out.get(), 3 * copyblock), copyblock);
    EXPECT_TRUE(std::ferror(out.get()));
    // Read past with no output, the rest is all there.
    EXPECT_EQ(copybytes(in.get(), nullptr, 3 * copyblock), 2 * copyblock);
}

}  // namespace
