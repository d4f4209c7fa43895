// Preloaded into a tool on Linux (LD_PRELOAD), it stops the tool with
// SIGSTOP at a moment of its work that no console line marks, so that a test
// can interrupt it exactly there. TOOLHOLD names the moment:
//   "write NAME"    the first bytes the system moves into the file NAME, or
//                   into a temporary file for it (a body past the first block);
//   "replace NAME"  a finished temporary file about to be renamed to NAME.
// NAME is a file name without its directory. Once the tool goes on, the
// call is made as it was asked: the signal the test sent while it was
// stopped has ended it by then, and a tool still running shows that it did
// not.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

bool holdshere(const char *moment, const std::string &path)
{
    const char *hold = std::getenv("TOOLHOLD");
    std::size_t length = std::strlen(moment);
    if (!hold || std::strncmp(hold, moment, length) != 0 || hold[length] != ' ')
        return false;
    std::string name = hold + length + 1;
    std::string file = path.substr(path.rfind('/') + 1);
    return file == name || file.rfind(name + ".unfinished-", 0) == 0;
}

template <typename function>
function libcversion(const char *name)
{
    void *found = dlsym(RTLD_NEXT, name);
    function typed;
    std::memcpy(&typed, &found, sizeof typed);
    return typed;
}

}  // namespace

extern "C" int rename(const char *from, const char *to)
{
    if (holdshere("replace", to))
        raise(SIGSTOP);
    static auto next = libcversion<int (*)(const char *, const char *)>("rename");
    return next(from, to);
}

extern "C" ssize_t copy_file_range(int infd, loff_t *inat, int outfd, loff_t *outat, size_t length,
                                   unsigned int flags)
{
    std::string path(4096, '\0');
    ssize_t got = readlink(("/proc/self/fd/" + std::to_string(outfd)).c_str(), &path[0], path.size());
    path.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (holdshere("write", path))
        raise(SIGSTOP);
    static auto next = libcversion<ssize_t (*)(int, loff_t *, int, loff_t *, size_t, unsigned int)>("copy_file_range");
    return next(infd, inat, outfd, outat, length, flags);
}
