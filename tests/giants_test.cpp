// Inputs as large as their counts allow, and allocations that fail. The
// giants lie in sparse files of the matching size, cheap to make and read
// as zeros (a valid layout of empty names and keys): each is worked through
// in bounded memory, or answered with one line before anything is allocated
// for it, never a crash or the system ending the program. An allocation
// that fails all the same is one line, and nothing is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <utility>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "tests/archive_fixtures.h"
#include "strtable/strtabbuild/strtabbuild.h"
#include "strtable/strtabdump/strtabdump.h"
#include "common/files.h"
#include "tests/support/toolrun.h"
#include "archive/arcunpack/arcunpack.h"
#include "tests/support/workrun.h"

namespace {

namespace fs = std::filesystem;

// A file of size bytes that starts with head and reads as zeros after it:
// its last byte is written past a hole. False when the file system cannot
// hold a sparse file that large.
bool putsparse(const fs::path &file, const std::string &head, std::uint64_t size)
{
    fileptr stream = openfile(file.string(), "wb");
    if (!stream || std::fwrite(head.data(), 1, head.size(), stream.get()) != head.size() ||
        !streamseek(stream.get(), size - 1) || std::fputc(0, stream.get()) == EOF || !closewritten(stream)) {
        std::error_code ignored;
        fs::remove(file, ignored);
        return false;
    }
    return true;
}

TEST(giants, anarchiveofthelargestcountistoldbeforeanythingisallocated)
{
    const std::uint32_t count = 4294967295u;
    // Each name's end is held, eight bytes an entry: 32 GiB.
    if (fitsinmemory(8ull * count))
        GTEST_SKIP() << "this machine holds 32 GiB: the archive would be worked through, 4294967295 entries";
    scratchdir dir;
    if (!putsparse(dir / "g.meg", le32(count) + le32(count), 8 + 22ull * count))
        GTEST_SKIP() << "no sparse file of 94 GB here";
    std::string said = runwork(unpackbase, dir.path, "g");
    const std::string line = "number of files: 4294967295\ng.meg would need 32768 MiB of memory, more than the ";
    EXPECT_EQ(said.substr(0, line.size()), line);
    const std::string end = " this machine has\n";
    EXPECT_EQ(said.substr(said.size() - end.size()), end);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_EQ(listdir(dir / "g"), "");
}

// A million entries of empty keys and values, none of which the text form
// can carry: the dump holds one entry at a time, and says a hundred lines
// and how many more there were.
TEST(giants, astringtableofzeroesisworkedthrough)
{
    const std::uint32_t count = 1u << 20;
    scratchdir dir;
    ASSERT_TRUE(putsparse(dir / "z.dat", le32(count), 4 + 12ull * count));
    std::string want;
    for (std::uint32_t i = 0; i < 100; ++i)
        want += "cannot carry entry " + std::to_string(i) + " \"\" in z.txt: the key is empty\n";
    want += "... and " + std::to_string(count - 100) + " more problems with entries\n";
    EXPECT_EQ(runwork(dumpbase, dir.path, "z"), want);
    std::string text = getfile(dir / "z.txt");
    EXPECT_EQ(text.size(), 9 + 7ull * count);
    EXPECT_EQ(text.substr(0, 23), "1048576\r\n0 ? ?\r\n0 ? ?\r\n");
    EXPECT_EQ(text.substr(text.size() - 14), "0 ? ?\r\n0 ? ?\r\n");
}

#if defined(__SANITIZE_ADDRESS__)
#define MEGTOOLS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEGTOOLS_ASAN 1
#endif
#endif

#if !defined(_WIN32) && !defined(MEGTOOLS_ASAN)
// The address space the test program uses now, from Linux's /proc; 0 elsewhere.
unsigned long long addressspace()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// An archive of 256 entries whose names are 65535 bytes each: 16 MiB of
// names, held whole while the archive is read.
std::string sixteenmibofnames()
{
    const std::string names(65535, '\0');
    std::string archive = le32(256) + le32(256);
    for (int i = 0; i < 256; ++i)
        archive += le16(65535) + names;
    return archive + std::string(20 * 256, '\0');
}

// Each input needs a 16 MiB buffer, and the work runs with 8 MiB of address
// space to spare: the allocation fails, which the checks against the
// machine's memory cannot foresee.
TEST(giants, anallocationthatfailsisonelineandwritesnothing)
{
    unsigned long long used = addressspace();
    if (used == 0)
        GTEST_SKIP() << "no /proc/self/statm";
    struct starved {
        const char *what;
        workfunction work;
        std::string input, inputname, said;
    } cases[] = {
        {"arcunpack, 16 MiB of names", unpackbase, sixteenmibofnames(), "s.meg",
         "number of files: 256\nthere is not enough memory to go on\n"},
        {"strtabbuild, a value of 16 MiB", buildbase, "1\r\n1 k " + std::string(16 << 20, 'v') + "\r\n", "s.txt",
         "there is not enough memory to go on\n"},
    };
    for (const auto &c : cases) {
        scratchdir dir;
        putfile(dir / c.inputname, c.input);
        fs::create_directory(dir / "s");
        putfile(dir / "s.dat", "my table");
        EXPECT_EQ(runlimited(c.work, dir.path, "s", RLIMIT_AS, used + (8 << 20)), c.said) << c.what;
        EXPECT_EQ(listdir(dir.path), "s\ns.dat\n" + c.inputname + "\n") << c.what;
        EXPECT_EQ(listdir(dir / "s"), "") << c.what;
        EXPECT_EQ(getfile(dir / "s.dat"), "my table") << c.what;
    }
}

// megtool under a bound on its address space, through the shell's ulimit:
// the least in which it tells its version, found by trying, and 4 MiB more.
// Gives its exit status and what it said on standard error.
std::pair<int, std::string> starvedmegtool(const fs::path &dir, const std::string &args)
{
    const std::string megtool = "'" + toolpath("megtool").string() + "' ";
    const std::string said = "'" + (dir / "said").string() + "'";
    for (unsigned kib = 2048; kib <= 65536; kib += 512) {
        std::string bound = "ulimit -v " + std::to_string(kib);
        if (std::system((bound + " && " + megtool + "--version >" + said + " 2>&1").c_str()) != 0)
            continue;
        bound = "cd '" + dir.string() + "' && ulimit -v " + std::to_string(kib + 4096);
        int status = std::system((bound + " && " + megtool + args + " 2>" + said).c_str());
        std::string text = getfile(dir / "said");
        fs::remove(dir / "said");
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }
    ADD_FAILURE() << "megtool does not start in 64 MiB";
    return {-1, ""};
}

// The same in megtool, whose main wraps every command once, the PO ones too.
TEST(giants, anallocationthatfailsinmegtoolisonelineandwritesnothing)
{
    const std::string value(16 << 20, 'v');
    struct starved {
        const char *args;
        std::string input, inputname;
    } cases[] = {
        {"unpack s.meg -C s", sixteenmibofnames(), "s.meg"},
        {"build s.txt -o s.dat", "1\r\n1 k " + value + "\r\n", "s.txt"},
        {"build s.po -o s.dat", "#. tag 1\nmsgctxt \"k\"\nmsgid \"v\"\nmsgstr \"" + value + "\"\n", "s.po"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        scratchdir dir;
        putfile(dir / c.inputname, c.input);
        fs::create_directory(dir / "s");
        putfile(dir / "s.dat", "my table");
        EXPECT_EQ(starvedmegtool(dir.path, c.args),
                  std::make_pair(2, std::string("megtool: there is not enough memory to go on\n")));
        EXPECT_EQ(listdir(dir.path), "s\ns.dat\n" + c.inputname + "\n");
        EXPECT_EQ(listdir(dir / "s"), "");
        EXPECT_EQ(getfile(dir / "s.dat"), "my table");
    }
}
#endif

}  // namespace
