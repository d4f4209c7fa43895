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
