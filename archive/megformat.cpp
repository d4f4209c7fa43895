#include "megformat.h"

#include "console.h"
#include "platform.h"

const char *flatnameproblem(const std::string &flatname)
{
    if (flatname.empty())
        return "the name is empty";
    if (flatname == "." || flatname == "..")
        return "the name is a directory";
    if (flatname.find_first_of("/\\:") != std::string::npos)
        return "the name would leave the directory";
    // The system ends a path at a zero byte, so the file would get another name.
    if (flatname.find('\0') != std::string::npos)
        return "the name holds a zero byte";
    if (flatname.find_first_of("\r\n") != std::string::npos)
        return "the name holds a line break";
    // The list file drops whitespace before a name.
    if (iswhite(static_cast<unsigned char>(flatname[0])))
        return "the name starts with whitespace";
    if (isdevicename(flatname))
        return "the name is a device";
    return nullptr;
}
