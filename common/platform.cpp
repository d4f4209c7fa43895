// The parts of the platform layer that read the same on every system.
#include "platform.h"

std::string joinpath(const std::string &dir, const std::string &name) { return dir + pathseparator + name; }

bool ispathseparator(char c) { return c == '/' || c == pathseparator; }

fileptr openfile(const std::string &path, const char *mode) { return fileptr(std::fopen(path.c_str(), mode)); }

bool removefile(const std::string &path) { return std::remove(path.c_str()) == 0; }

bool closewritten(fileptr &stream)
{
    FILE *file = stream.release();
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

std::string tempstem(const std::string &target)
{
    // A stem of at most 200 bytes leaves room for what createtemp adds (at
    // most 20 bytes) within the 255 that one name may take.
    std::size_t name = target.find_last_of(pathseparator) + 1;  // 0 when target has no directory
    if (target.size() - name <= 200)
        return target;
    return target.substr(0, name) + "megtools";
}
