#include "platform.h"

#include <cctype>
#include <cstdlib>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

const char pathseparator = '\\';

bool makedir(const std::string &path) { return _mkdir(path.c_str()) == 0; }

bool streamsize(FILE *stream, std::uint64_t &size)
{
    struct _stat64 info;
    if (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFREG) == 0)
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool streamtell(FILE *stream, std::uint64_t &position)
{
    __int64 at = _ftelli64(stream);
    if (at < 0)
        return false;
    position = static_cast<std::uint64_t>(at);
    return true;
}

bool streamseek(FILE *stream, std::uint64_t position)
{
    return _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0;
}

fileptr createtemp(const std::string &target, std::string &temppath)
{
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::string name = target + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
        int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0)
            continue;
        FILE *stream = _fdopen(fd, "wb");
        if (!stream) {
            _close(fd);
            _unlink(name.c_str());
            return fileptr();
        }
        temppath = name;
        return fileptr(stream);
    }
    return fileptr();
}

bool replacefile(const std::string &temp, const std::string &target)
{
    // A plain rename fails on Windows when the target exists.
    return MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool isdevicename(const std::string &name)
{
    // The stem before the first dot decides, in any case; Windows also
    // ignores blanks at the end of it.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char &c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

void binarystdout()
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

void pausekey()
{
    std::fflush(stdout);
    std::system("PAUSE");
}
