// The parts of the file layer that read the same on every system.
#include "common/files.h"

#include "common/names.h"

bool makedirs(const std::string &path)
{
    const leadbytes *lead = pathleadbytes();
    // Starting at 1 keeps a leading separator from giving an empty name; "a//b/c" makes "a", then
    // "a//b". Failures here are ignored, since a parent may already exist.
    for (std::size_t at = 1; at < path.size(); at += charsize(lead, path, at))
        if (ispathseparator(path[at]) && !ispathseparator(path[at - 1]) && charsize(lead, path, at) == 1)
            makedir(path.substr(0, at));
    return makedir(path);
}

void countwriteback(FILE *stream, writebackcount &handing, std::uint64_t n)
{
    handing.pending += n;
    if (handing.pending < writebackbytes)
        return;
    // Any excess is dropped, not carried over: 3 MiB in one call starts one writeback and leaves 0
    // pending.
    handing.pending = 0;
    startwriteback(stream);
}

bool closewritten(fileptr &stream)
{
    FILE *file = stream.release();
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    // fclose stands first in the && so that the file is closed even when the flush failed.
    return std::fclose(file) == 0 && written;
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

bool fitsinmemory(std::uint64_t bytes)
{
    std::uint64_t machine = physicalmemory();
    return machine == 0 || bytes <= machine;
}
