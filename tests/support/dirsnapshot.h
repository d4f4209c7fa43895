// What a directory holds before and after a run, and what the run changed:
// every file made, changed or removed shows, a temporary file left too.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/toolrun.h"

// Each entry of dir under its name relative to dir: a file's bytes, "-> "
// and a link's target, "" for a directory (its name ends in '/'), or what
// else it is.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path &dir)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> seen;
    for (const auto &item : fs::recursive_directory_iterator(dir)) {
        // Read by name alone: resolving a link here would follow it.
        std::string name = item.path().lexically_relative(dir).generic_string();
        fs::file_status status = fs::symlink_status(item.path());
        if (fs::is_symlink(status))
            seen[name] = "-> " + fs::read_symlink(item.path()).string();
        else if (fs::is_regular_file(status))
            seen[name] = getfile(item.path());
        else if (fs::is_directory(status))
            seen[name + "/"] = "";
        else
            seen[name] = "(not a file)";
    }
    return seen;
}

// The entries of after that are new or differ from before, and "removed
// NAME" for each of before that is gone.
inline std::map<std::string, std::string> changes(const std::map<std::string, std::string> &before,
                                                  const std::map<std::string, std::string> &after)
{
    std::map<std::string, std::string> changed;
    for (const auto &file : after) {
        auto old = before.find(file.first);
        if (old == before.end() || old->second != file.second)
            changed.insert(file);
    }
    for (const auto &file : before)
        if (!after.count(file.first))
            changed["removed " + file.first] = "";
    return changed;
}
