#include "messages.h"

std::string cannotopen(const std::string &path) { return "cannot open " + path; }
std::string cannotread(const std::string &path) { return "cannot read " + path; }
std::string cannotcreate(const std::string &path) { return "cannot create " + path; }
std::string cannotwrite(const std::string &path) { return "cannot write " + path; }
std::string notregular(const std::string &path) { return path + " is not a regular file"; }
std::string readonlytarget(const std::string &path) { return path + " is read-only: it is not replaced"; }

std::string lineplace(const std::string &path, unsigned long line)
{
    return "line " + std::to_string(line) + " of " + path + " ";
}

std::string devicebase(const std::string &base)
{
    return printable(base) + " names a device, not a file: type another name";
}

std::string streamproblem(FILE *stream)
{
    if (std::ferror(stream))
        return "it could not be read";
    if (std::feof(stream))
        return "it ended while it was read";
    return std::string();
}

std::string printable(const std::string &text)
{
    std::string shown = text;
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return shown;
}
