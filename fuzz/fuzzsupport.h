// What the fuzz targets share: a scratch directory per process that the
// work runs in, whole files as bytes, and a check that stops the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/heldentries.h"
#include "strtable/heldtable.h"

// Makes a fresh scratch directory ROOT/w for this process, makes ROOT/w the
// current directory and sends standard output (the tools' console lines) to
// the null device. Gives ROOT: anything that escapes the work directory by
// one level lands there.
std::filesystem::path enterscratch(const char *target);

// Empties the current directory and ROOT itself, all but the work directory.
void resetscratch(const std::filesystem::path &root);

void putfile(const std::filesystem::path &file, const std::string &bytes);
std::string getfile(const std::filesystem::path &file);
bool exists(const std::filesystem::path &file);

// The names of the files and directories in dir, as raw bytes.
std::set<std::string> namesin(const std::filesystem::path &dir);

// Little-endian fields read from bytes already known to be long enough.
std::uint32_t le32at(const std::string &bytes, std::uint64_t at);
unsigned le16at(const std::string &bytes, std::uint64_t at);

// An entry as plain strings, to compare entries read two ways.
struct plainentry {
    std::uint32_t tag = 0;
    std::vector<std::string> fields;
    bool operator==(const plainentry &other) const { return tag == other.tag && fields == other.fields; }
};

// Every held entry, each with its one field.
std::vector<plainentry> plainentries(const heldentries &held);

// Every entry of a held table, its key and value as these two fields.
constexpr std::size_t keyfield = 0;
constexpr std::size_t valuefield = 1;
std::vector<plainentry> plainentries(const heldtable &table);

// The string table at path as the dumper reads it, each entry with its key
// and value: false when the table is damaged.
bool readtablewhole(const char *path, std::vector<plainentry> &table);

// A broken promise: says which and aborts, so libFuzzer keeps the input.
[[noreturn]] void fuzzfailed(const char *what, const char *file, int line);
#define fuzzcheck(condition) \
    do { \
        if (!(condition)) \
            fuzzfailed(#condition, __FILE__, __LINE__); \
    } while (0)
