// Running the built programs end to end in a fresh directory: the four
// console tools as a user at the console would, with the typed word piped
// to standard input, and megtool as a script would, with its arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"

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

// A stream that holds bytes, read from its start, for the format code that
// reads a stream: tmpfile() rather than fmemopen(), which Windows lacks.
fileptr bytestream(const std::string &bytes);

// Where one of the programs was built.
std::filesystem::path toolpath(const std::string &tool);

#ifdef _WIN32
// Wide text as bytes in the Windows code page codepage.
std::string narrowtext(const std::wstring &wide, unsigned codepage);

// Starts program in dir on the given standard streams (Windows handles;
// output takes both output streams), waits for it to end and gives its exit
// status.
int launchwith(const std::filesystem::path &program, const std::filesystem::path &dir, void *input, void *output);
#endif

// Runs one of the four programs in dir with input on its standard input (and
// args, as a file dropped on it gives one) and gives what it printed, line
// ends as LF, with the closing pause's request, which must be its last line,
// cut off.
std::string runtool(const std::string &tool, const std::filesystem::path &dir, const std::string &input,
                    const std::vector<std::string> &args = {});

// What megtool did: its exit status and both output streams, byte for byte.
struct toolresult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs megtool in dir with args, each passed as one argument as it is, and
// input (a file) on standard input.
toolresult runmegtool(const std::filesystem::path &dir, const std::vector<std::string> &args,
                      const std::string &input = std::string());
// The same, its lines ending in LF as on POSIX: Windows ends them in CR LF
// on a text stream.
toolresult runmegtoollf(const std::filesystem::path &dir, const std::vector<std::string> &args);
#ifdef _WIN32
// The same with arguments in UTF-16, as a command line may hold any.
toolresult runmegtoolwide(const std::filesystem::path &dir, const std::vector<std::wstring> &args);
#endif

// One of the four programs started as runtool starts it but left running,
// with its standard output into a pipe that the test reads, leaves unread (a
// program that prints more than the pipe holds then waits in the middle of
// its work) or closes.
struct startedtool {
#ifdef _WIN32
    void *process = nullptr;  // HANDLEs
    void *output = nullptr;
    unsigned long id = 0;
#else
    int pid = -1;
    int output = -1;
#endif
};

// With ownconsole (Windows only), the program gets a console of its own, to
// which the test can attach and send a console event; args are passed as
// runtool passes them (megtool's command line).
startedtool starttool(const std::string &tool, const std::filesystem::path &dir, const std::string &input,
                      bool ownconsole = false, const std::vector<std::string> &args = {});
void closeoutput(startedtool &started);

#ifndef _WIN32
// Starts tool as starttool does, with the library at library preloaded and
// TOOLHOLD set to hold (tests/support/toolhold.cpp), so that it stops itself
// at that moment; the sanitizers' runtime, where the build has them, need
// not come first.
startedtool startholding(const std::string &library, const std::string &hold, const std::string &tool,
                         const std::filesystem::path &dir, const std::string &input,
                         const std::vector<std::string> &args);
#endif

#ifdef _WIN32
// Starts program as launchwith does, on the given standard streams (with
// error, standard error apart), with args, and leaves it running; the
// streams stay the caller's.
startedtool startwith(const std::filesystem::path &program, const std::filesystem::path &dir, void *input,
                      void *output, const std::vector<std::string> &args = {}, void *error = nullptr);
#endif

#ifndef _WIN32
// In a child about to start a program: as a user would start it, whatever
// this test program was started with, no signal ignored or held, and no core
// file from SIGQUIT.
void resetforstart();

// The argument vector that starts the program tool with args, for execv:
// words holds the strings it points into, so it must outlive the vector.
std::vector<char *> toolargv(const std::string &tool, const std::vector<std::string> &args,
                             std::vector<std::string> &words);
#endif

// Waits for the program to end and gives its exit code on Windows, its wait
// status elsewhere: 0 for an exit with status 0 on both.
int waittool(startedtool &started);

// The names of every file and directory in dir, sorted, one per line.
std::string listdir(const std::filesystem::path &dir);
