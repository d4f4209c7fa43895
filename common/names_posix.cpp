#include "common/names.h"

#include <string>
#include <vector>

const char pathseparator = '/';

// Names are bytes, every one a character, and paths are the names' bytes.
const leadbytes *ansileadbytes() { return nullptr; }
const leadbytes *pathleadbytes() { return nullptr; }
std::string joinpath(const std::string &dir, const std::string &name) { return dir + pathseparator + name; }
bool isansitext(std::string_view) { return true; }

bool ansiname(const std::string &part, std::string &name)
{
    name = part;
    return true;
}

bool isdevicename(const std::string &) { return false; }

const char *systemnameproblem(const std::string &name)
{
    // NAME_MAX of the usual file systems.
    if (name.size() > namemax)
        return "the name is longer than a file name may be";
    return nullptr;
}

std::vector<std::string> startarguments(int argc, char **argv) { return std::vector<std::string>(argv + 1, argv + argc); }
