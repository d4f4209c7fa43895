#include "toolrun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

#ifdef _WIN32
// A narrow name in a test means what it means to the programs: bytes in the
// ANSI code page, through which fopen names files. std::filesystem turns
// narrow names into wide ones with the C library's locale, which is "C"
// (bytes taken as Latin-1) until it is set.
[[maybe_unused]] static const bool ansinames = std::setlocale(LC_CTYPE, "") != nullptr;
#endif

scratchdir::scratchdir()
{
    static std::atomic<unsigned> made{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path = fs::temp_directory_path() /
           ("megtools-" + std::to_string(stamp) + "-" + std::to_string(made++));
    fs::create_directories(path);
}

scratchdir::~scratchdir()
{
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

void putfile(const fs::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

std::string getfile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

fs::path tooldir()
{
#ifdef _WIN32
    // The programs are built beside the test program. The build tree's own
    // path is a Linux one when the tests run under Wine, so ask Windows.
    std::wstring self(MAX_PATH, L'\0');
    DWORD got;
    while ((got = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()))) == self.size())
        self.resize(self.size() * 2);
    self.resize(got);
    return fs::path(self).parent_path();
#else
    return fs::path(MEGTOOLS_TOOLDIR);
#endif
}

fs::path toolpath(const std::string &tool) { return tooldir() / (tool + MEGTOOLS_EXESUFFIX); }

// A file name as the bytes the programs use for it.
std::string narrowname(const fs::path &name)
{
#ifdef _WIN32
    // The programs name files through the ANSI code page (fopen, _mkdir);
    // path::string() would give UTF-8.
    const std::wstring &wide = name.native();
    if (wide.empty())
        return std::string();
    int size = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, &narrow[0], length, nullptr, nullptr);
    return narrow;
#else
    return name.string();
#endif
}

#ifdef _WIN32
// Starts the program straight, without cmd: one process less under Wine, and
// a failed start says why. Both output streams go to the output file.
int launch(const fs::path &program, const fs::path &dir, const fs::path &in, const fs::path &out)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input = CreateFileW(in.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE output = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot open the standard streams for " << narrowname(program);
        if (input != INVALID_HANDLE_VALUE)
            CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE)
            CloseHandle(output);
        return -1;
    }
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = output;
    start.hStdError = output;
    std::wstring commandline = L"\"" + program.native() + L"\"";
    PROCESS_INFORMATION process{};
    // A start that fails never ran the program, so it proves nothing about
    // it; under a loaded Wine it has been seen to fail once and then work.
    BOOL started = FALSE;
    for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
        started = CreateProcessW(program.c_str(), &commandline[0], nullptr, nullptr, TRUE, 0, nullptr,
                                 dir.c_str(), &start, &process);
        if (!started) {
            std::fprintf(stderr, "starting %s failed (attempt %d, error %lu)\n", narrowname(program).c_str(),
                         attempt, static_cast<unsigned long>(GetLastError()));
            Sleep(1000);
        }
    }
    CloseHandle(input);
    CloseHandle(output);
    if (!started) {
        ADD_FAILURE() << "cannot start " << narrowname(program);
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}
#else
std::string quoted(const fs::path &path) { return "\"" + path.string() + "\""; }

int launch(const fs::path &program, const fs::path &dir, const fs::path &in, const fs::path &out)
{
    std::string command = "cd " + quoted(dir) + " && " + quoted(program) + " < " + quoted(in) + " > " + quoted(out);
    return std::system(command.c_str());
}
#endif

}  // namespace

std::string runtool(const std::string &tool, const fs::path &dir, const std::string &input)
{
    // The stamp keeps test programs that run at the same time apart.
    static std::atomic<unsigned> runs{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string tag = std::to_string(stamp) + "-" + std::to_string(runs++);
    fs::path in = fs::temp_directory_path() / ("megtools-in-" + tag);
    fs::path out = fs::temp_directory_path() / ("megtools-out-" + tag);
    putfile(in, input);
    int status = launch(toolpath(tool), dir, in, out);
    std::string said = getfile(out);
    fs::remove(in);
    fs::remove(out);
    EXPECT_EQ(status, 0) << tool << " exited with status " << status;

    said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
    std::size_t pause = said.rfind("Press any key to continue");
    EXPECT_NE(pause, std::string::npos) << tool << " did not pause:\n" << said;
    if (pause != std::string::npos)
        said.erase(pause);
    return said;
}

std::string listdir(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(dir))
        names.push_back(narrowname(item.path().filename()));
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const auto &name : names)
        listing += name + "\n";
    return listing;
}
