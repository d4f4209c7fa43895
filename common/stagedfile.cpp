#include "stagedfile.h"

stagedfile::~stagedfile() { abandonstaged(*this); }

bool beginstaged(stagedfile &staged, const std::string &target)
{
    abandonstaged(staged);
    staged.target = target;
    staged.stream = createtemp(target, staged.temppath);
    return staged.stream != nullptr;
}

bool commitstaged(stagedfile &staged)
{
    if (!staged.stream)
        return false;
    FILE *stream = staged.stream.release();
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    written = std::fclose(stream) == 0 && written;
    if (!written || !replacefile(staged.temppath, staged.target)) {
        removefile(staged.temppath);
        staged.temppath.clear();
        return false;
    }
    staged.temppath.clear();
    return true;
}

void abandonstaged(stagedfile &staged)
{
    staged.stream.reset();
    if (!staged.temppath.empty())
        removefile(staged.temppath);
    staged.temppath.clear();
}
