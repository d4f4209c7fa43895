/*
 * Gives the fuzz targets their disk sandbox and plain copies of what the readers return. A target
 * calls enterscratch once, then resetscratch before each input, and works by relative paths, so
 * the current directory is state that every helper here leans on. The plainentry copies own their
 * strings, which lets entries outlive the reader they came from. Failed checks end in fuzzfailed,
 * which reports on standard error because standard output has been sent away.
 */
#include "fuzz/fuzzsupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "common/files.h"
#include "strtable/strformat.h"
#include "strtable/strread.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

fs::path enterscratch(const char *target)
{
    // The process id keeps parallel runs of one target apart; a directory left under a reused id
    // is removed first.
    fs::path root = fs::temp_directory_path() / ("megfuzz-" + std::string(target) + "-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "w");
    fs::current_path(root / "w");
#ifdef _WIN32
    const char *nulldevice = "NUL";
#else
    const char *nulldevice = "/dev/null";
#endif
    if (!std::freopen(nulldevice, "wb", stdout))
        fuzzfailed("standard output could not be silenced", __FILE__, __LINE__);
    // The directory goes when the process ends normally; a failed run leaves
    // it for a look at what was written.
    static fs::path made;
    // The exit handler must be a plain function pointer and so can capture nothing; the static
    // carries the path to it.
    made = root;
    std::atexit([] {
        std::error_code ignored;
        // Steps out first, since Windows will not remove a directory that is some process's
        // current one.
        fs::current_path(made.parent_path(), ignored);
        fs::remove_all(made, ignored);
    });
    return root;
}

void resetscratch(const fs::path &root)
{
    // Relies on the current directory still being ROOT/w; called from elsewhere, this would empty
    // that place instead.
    for (const auto &item : fs::directory_iterator("."))
        fs::remove_all(item.path());
    for (const auto &item : fs::directory_iterator(root))
        if (item.path().filename() != "w")
            fs::remove_all(item.path());
}

void putfile(const fs::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good())
        fuzzfailed("a scratch file could not be written", __FILE__, __LINE__);
}

std::string getfile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty string, just as an empty file does.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const fs::path &file)
{
    std::error_code ignored;
    return fs::exists(file, ignored);
}

std::set<std::string> namesin(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &item : fs::directory_iterator(dir))
        names.insert(item.path().filename().string());
    return names;
}

std::uint32_t le32at(const std::string &bytes, std::uint64_t at)
{
    // Bytes 78 56 34 12 give 0x5678 | 0x1234 << 16, which is 0x12345678.
    return le16at(bytes, at) | static_cast<std::uint32_t>(le16at(bytes, at + 2)) << 16;
}

unsigned le16at(const std::string &bytes, std::uint64_t at)
{
    // Where char is signed, a byte such as 0xff would widen to -1 and set all the higher bits,
    // hence the casts.
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::vector<plainentry> plainentries(const heldentries &held)
{
    std::vector<plainentry> entries(held.count);
    entryreader reader = readentries(held);
    for (plainentry &entry : entries) {
        std::string_view field;
        nextentry(reader, entry.tag, field);
        entry.fields.assign(1, std::string(field));
    }
    return entries;
}

std::vector<plainentry> plainentries(const heldtable &table)
{
    std::vector<plainentry> entries(table.count);
    tablereader reader = readtable(table);
    for (plainentry &entry : entries) {
        std::string_view key, value;
        nexttableentry(reader, entry.tag, key, value);
        entry.fields.resize(2);
        entry.fields[keyfield] = key;
        entry.fields[valuefield] = value;
    }
    return entries;
}

bool readtablewhole(const char *path, std::vector<plainentry> &table)
{
    fileptr in = openfile(path, "rb");
    std::uint64_t filesize = 0;
    fuzzcheck(in && streamsize(in.get(), filesize));
    strreader reader;
    auto reopen = [&](std::uint64_t &size) {
        fileptr again = openfile(path, "rb");
        return again && streamsize(again.get(), size) ? std::move(again) : nullptr;
    };
    // A table refused here leaves the caller's vector untouched.
    if (openstrtable(std::move(in), filesize, reopen, reader))
        return false;
    table.assign(reader.count, plainentry());
    for (plainentry &entry : table) {
        entry.fields.resize(2);
        readstrentry(reader, entry.tag, entry.fields[keyfield], entry.fields[valuefield]);
    }
    // Once opening has accepted the table, a problem while reading entries stops the run instead
    // of counting as damage.
    fuzzcheck(!strreadproblem(reader));
    return true;
}

void fuzzfailed(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    // Unlike exit, abort skips the atexit handler, so the scratch directory survives.
    std::abort();
}
