#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/copybytes.h"
#include "common/files.h"
#include "tests/support/toolrun.h"

namespace {

// Where a copy goes: beside its input, and on another file system
// (/dev/shm, where there is one), where the system cannot copy between them.
std::vector<std::filesystem::path> outputs(const scratchdir &dir)
{
    std::vector<std::filesystem::path> outs = {dir / "out"};
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error))
        outs.push_back(std::filesystem::path("/dev/shm") / ("copybytes-" + dir.path.filename().string()));
    return outs;
}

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
    EXPECT_EQ(copybytes(in.get(), out.get(), 3 * copyblock, nullptr), copyblock);
    EXPECT_TRUE(std::ferror(out.get()));
    // Read past with no output, the rest is all there.
    EXPECT_EQ(copybytes(in.get(), nullptr, 3 * copyblock, nullptr), 2 * copyblock);
}

// A body past the first block, which moves without the buffer where the
// system can: from a stream already read into, to a stream that still holds
// unwritten bytes, stopping at the limit and at the end of in, with both
// streams where the copy left them. Into the same directory, and onto another
// file system (/dev/shm), where the system cannot copy between the files.
TEST(copybytes, keepsbothstreamsinstep)
{
    scratchdir dir;
    std::string body;
    for (std::size_t i = 0; i < 3 * copyblock + 123; ++i)
        body += static_cast<char>(i % 251);
    putfile(dir / "in", body);
    std::error_code error;
    const std::vector<std::filesystem::path> outs = outputs(dir);
    const std::size_t limit = 2 * copyblock + 7;
    for (const std::filesystem::path &outpath : outs) {
        SCOPED_TRACE(outpath.string());
        fileptr in = openfile((dir / "in").string(), "rb");
        fileptr out = openfile(outpath.string(), "wb");
        ASSERT_TRUE(in && out);
        char first[10];
        ASSERT_EQ(std::fread(first, 1, sizeof first, in.get()), sizeof first);
        ASSERT_EQ(std::fwrite("head", 1, 4, out.get()), 4u);

        EXPECT_EQ(copybytes(in.get(), out.get(), limit, nullptr), limit);
        std::uint64_t inat = 0, outat = 0;
        EXPECT_TRUE(streamtell(in.get(), inat) && streamtell(out.get(), outat));
        EXPECT_EQ(inat, 10 + limit);
        EXPECT_EQ(outat, 4 + limit);
        char next[5];
        ASSERT_EQ(std::fread(next, 1, sizeof next, in.get()), sizeof next);
        EXPECT_EQ(std::string(next, sizeof next), body.substr(10 + limit, sizeof next));
        // A limit past the end copies what is left.
        EXPECT_EQ(copybytes(in.get(), out.get(), body.size(), nullptr), body.size() - (15 + limit));
        ASSERT_EQ(std::fwrite("tail", 1, 4, out.get()), 4u);
        EXPECT_FALSE(std::ferror(in.get()) || std::ferror(out.get()));
        EXPECT_TRUE(closewritten(out));
        EXPECT_EQ(getfile(outpath), "head" + body.substr(10, limit) + body.substr(15 + limit) + "tail");
        std::filesystem::remove(outpath, error);
    }
}

// A copy into a file that is synced once whole goes to the disk a piece at a
// time as it is made: the same bytes, with both streams where they would be,
// whether the system moves them or they are read and written.
TEST(copybytes, handedtothediskasitgoes)
{
    scratchdir dir;
    std::string body;
    for (std::size_t i = 0; i < 2 * writebackbytes + 3 * copyblock + 5; ++i)
        body += static_cast<char>(i % 253);
    putfile(dir / "in", body);
    std::error_code error;
    const std::vector<std::filesystem::path> outs = outputs(dir);
    for (const std::filesystem::path &outpath : outs) {
        SCOPED_TRACE(outpath.string());
        fileptr in = openfile((dir / "in").string(), "rb");
        fileptr out = openfile(outpath.string(), "wb");
        ASSERT_TRUE(in && out);
        writebackcount handing;
        EXPECT_EQ(copybytes(in.get(), out.get(), body.size() - 1, &handing), body.size() - 1);
        // What was handed over is no longer counted.
        EXPECT_LT(handing.pending, writebackbytes);
        std::uint64_t inat = 0, outat = 0;
        EXPECT_TRUE(streamtell(in.get(), inat) && streamtell(out.get(), outat));
        EXPECT_EQ(inat, body.size() - 1);
        EXPECT_EQ(outat, body.size() - 1);
        EXPECT_TRUE(closewritten(out));
        EXPECT_TRUE(getfile(outpath) == body.substr(0, body.size() - 1));
        std::filesystem::remove(outpath, error);
    }
}

}  // namespace
