// Running a program's work function inside the test program, in a
// directory, with its console lines captured: far quicker than starting the
// program where a test runs the work hundreds of times (each start is slow
// under Wine).
#pragma once

#include <filesystem>
#include <string>

using workfunction = void (*)(const std::string &base);

// Runs work(base) with dir as the current directory and gives what it
// printed; the current directory is restored afterwards.
std::string runwork(workfunction work, const std::filesystem::path &dir, const std::string &base);

#ifndef _WIN32
// Runs work(base) in dir in a child process under one resource limit
// (setrlimit: RLIMIT_FSIZE, with SIGXFSZ ignored so a write past it fails
// instead of ending the child, or RLIMIT_AS) and gives what it printed. The
// child must end normally. POSIX only: Windows has neither.
std::string runlimited(workfunction work, const std::filesystem::path &dir, const std::string &base, int resource,
                       unsigned long long limit);
#endif
