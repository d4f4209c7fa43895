#include "toolrun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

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

std::string quoted(const fs::path &path) { return "\"" + path.string() + "\""; }

fs::path toolpath(const std::string &tool)
{
    return fs::path(MEGTOOLS_TOOLDIR) / (tool + MEGTOOLS_EXESUFFIX);
}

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
    std::string command = "cd " + quoted(dir) + " && " + quoted(toolpath(tool)) + " < " + quoted(in) + " > " + quoted(out);
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd /c drops the outer quotes
#endif
    int status = std::system(command.c_str());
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

std::string le16(unsigned value)
{
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

std::string listdir(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(dir))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const auto &name : names)
        listing += name + "\n";
    return listing;
}
