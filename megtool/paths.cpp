#include "megtool/paths.h"

#include <cstring>

#include "archive/megformat.h"
#include "common/names.h"

std::string withoutsuffix(const std::string &path)
{
    std::size_t part = lastpart(path);
    std::size_t dot = findlastchar(pathleadbytes(), path, ".");
    if (dot == std::string::npos || dot <= part)
        return path;
    return path.substr(0, dot);
}

bool hassuffix(const std::string &path, const char *suffix)
{
    std::size_t length = std::strlen(suffix);
    // The suffix is whole characters: the bytes of ".meg" may end a
    // double-byte character's second byte and three more.
    if (path.size() < length || !startschar(pathleadbytes(), path, path.size() - length))
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (asciiupper(path[path.size() - length + i]) != asciiupper(suffix[i]))
            return false;
    return true;
}

bool defaultdir(const std::string &archivepath, std::string &dir)
{
    dir = withoutsuffix(archivepath);
    return dir != archivepath;
}

bool defaultarchive(const std::string &dir, std::string &archivepath)
{
    std::string trimmed = dir;
    while (endsinseparator(trimmed))
        trimmed.pop_back();
    std::string name = trimmed.substr(lastpart(trimmed));
    if (name.empty() || name == "." || name == "..")
        return false;
    archivepath = trimmed + archivesuffix;
    return true;
}

bool defaultoutput(const std::string &input, const char *suffix, std::string &output)
{
    output = withoutsuffix(input) + suffix;
    // The same length means input already ends in suffix; in another case it
    // may still be the same file (Windows).
    return output.size() != input.size() || !hassuffix(input, suffix);
}
