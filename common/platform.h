// The thin layer between the tools and the operating system. Everything that
// differs between the Windows console and POSIX lives behind these functions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct fcloser {
    void operator()(FILE *stream) const { std::fclose(stream); }
};
using fileptr = std::unique_ptr<FILE, fcloser>;

// The separator that joins BASE and a file name: '\' on Windows, '/' elsewhere.
extern const char pathseparator;

std::string joinpath(const std::string &dir, const std::string &name);

// Whether c separates the parts of a path the user gives: '/' everywhere,
// and '\' too on Windows.
bool ispathseparator(char c);

// Opens with fopen; mode must hold 'b' for every file the tools touch.
fileptr openfile(const std::string &path, const char *mode);

// Creates one directory; false when it could not be made (it may exist).
bool makedir(const std::string &path);

// Flushes and closes a file that was written; false when any write failed.
bool closewritten(fileptr &stream);

// 64-bit sizes and positions, since long is 32 bits on Windows.
bool streamsize(FILE *stream, std::uint64_t &size);
bool streamtell(FILE *stream, std::uint64_t &position);
bool streamseek(FILE *stream, std::uint64_t position);

// Creates a new file beside target (same directory) that no one else uses,
// opened for binary writing; its path goes to temppath.
fileptr createtemp(const std::string &target, std::string &temppath);

// Puts temp in the place of target, replacing an existing target.
bool replacefile(const std::string &temp, const std::string &target);

bool removefile(const std::string &path);

// Names the system gives a meaning of its own in every directory (the
// device names on Windows); none elsewhere.
bool isdevicename(const std::string &name);

// Puts standard output in binary mode, so bytes written to it arrive as
// they are (Windows would turn each line feed into CR LF).
void binarystdout();

// The closing wait for a key press.
void pausekey();
