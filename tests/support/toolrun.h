// Running the built programs end to end, as a user at the console would:
// the typed word piped to standard input, in a fresh directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// A fresh, empty directory that is removed with everything in it.
struct scratchdir {
    std::filesystem::path path;
    scratchdir();
    ~scratchdir();
    scratchdir(const scratchdir &) = delete;
    scratchdir &operator=(const scratchdir &) = delete;
    std::filesystem::path operator/(const std::string &name) const { return path / name; }
};

// Whole files as bytes.
void putfile(const std::filesystem::path &file, const std::string &bytes);
std::string getfile(const std::filesystem::path &file);

// Runs one of the four programs in dir with input on its standard input and
// gives what it printed, line ends as LF, with the closing pause's request
// cut off (its wording is the system's own on Windows).
std::string runtool(const std::string &tool, const std::filesystem::path &dir, const std::string &input);

// The names of every file and directory in dir, sorted, one per line.
std::string listdir(const std::filesystem::path &dir);
