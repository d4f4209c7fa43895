#include "stagedfile.h"

#include "copybytes.h"

stagedfile::~stagedfile() { abandonstaged(*this); }

bool beginstaged(stagedfile &staged, const std::string &target)
{
    abandonstaged(staged);
    staged.target = target;
    staged.stream = createtemp(target, staged.temppath);
    if (!staged.stream)
        return false;
    // Fewer, larger writes than the default buffer: a body that arcpack
    // copies leaves in one write when the stream is flushed after it.
    staged.buffer.resize(copyblock);
    std::setvbuf(staged.stream.get(), staged.buffer.data(), _IOFBF, staged.buffer.size());
    return true;
}

bool commitstaged(stagedfile &staged)
{
    if (!staged.stream)
        return false;
    if (!closewritten(staged.stream) || !replacefile(staged.temppath, staged.target)) {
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
