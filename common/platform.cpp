// The parts of the platform layer that read the same on every system.
#include "platform.h"

#include <cctype>

std::string joinpath(const std::string &dir, const std::string &name) { return dir + pathseparator + name; }

bool ispathseparator(char c) { return c == '/' || c == pathseparator; }

fileptr openfile(const std::string &path, const char *mode) { return fileptr(std::fopen(path.c_str(), mode)); }

bool makedirs(const std::string &path)
{
    for (std::size_t at = 1; at < path.size(); ++at)
        if (ispathseparator(path[at]) && !ispathseparator(path[at - 1]))
            makedir(path.substr(0, at));
    return makedir(path);
}

bool removefile(const std::string &path) { return std::remove(path.c_str()) == 0; }

void handtodisk(FILE *stream, diskhandover &handing, std::uint64_t n)
{
    handing.unhanded += n;
    if (handing.unhanded < handoverbytes)
        return;
    handing.unhanded = 0;
    startsync(stream);
}

bool closewritten(fileptr &stream)
{
    FILE *file = stream.release();
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

std::string temppattern(const std::string &target)
{
    const std::string tail = ".unfinished-XXXXXX";
    // The most bytes a name in a directory may have (a Windows name holds
    // 255 UTF-16 units, never fewer than its bytes).
    const std::size_t namemax = 255;
    std::size_t slash = target.find_last_of(std::string{pathseparator, '/'});
    std::size_t namestart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t keep = target.size() - namestart;
    if (keep + tail.size() > namemax) {
        keep = namemax - tail.size();
        // Not inside a UTF-8 character, so what is kept still reads as a name.
        while (keep > 0 && (static_cast<unsigned char>(target[namestart + keep]) & 0xC0) == 0x80)
            --keep;
    }
    return target.substr(0, namestart + keep) + tail;
}

bool isstandardoutput(const std::string &path)
{
    if (path == "-")
        return true;
#ifdef _WIN32
    return false;
#else
    return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
#endif
}

bool isunfinishedof(const std::string &filename, const std::string &name)
{
    static const std::string tail = ".unfinished-";
    const std::size_t unique = 6;
    if (filename.size() < tail.size() + unique + (name.empty() ? 1 : 0))
        return false;
    std::size_t at = filename.size() - unique - tail.size();
    if (filename.compare(at, tail.size(), tail) != 0)
        return false;
    for (std::size_t i = filename.size() - unique; i < filename.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(filename[i])))
            return false;
    if (name.empty())
        return true;
    // What createtemp begins the name with: the target's name, cut short
    // where it is long.
    std::string pattern = temppattern(name);
    std::string stem = pattern.substr(0, pattern.size() - unique - tail.size());
    return filename.size() == pattern.size() && filename.compare(0, at, stem) == 0;
}

bool fitsinmemory(std::uint64_t bytes)
{
    std::uint64_t machine = physicalmemory();
    return machine == 0 || bytes <= machine;
}
