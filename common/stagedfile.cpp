#include "stagedfile.h"

#include "copybytes.h"
#include "messages.h"

namespace {

bool begin(stagedfile &staged, const std::string &target, bool durable, bool keepmode)
{
    abandonstaged(staged);
    staged.target = target;
    staged.durable = durable;
    staged.stream = createtemp(target, staged.temppath, keepmode);
    if (!staged.stream)
        return false;
    // A writer that gathers its own blocks needs no second copy in a stream
    // buffer. Any other gets fewer, larger writes than the default buffer
    // makes: arcpack's many small bodies leave a block at a time.
    if (staged.throughblocks) {
        std::setvbuf(staged.stream.get(), nullptr, _IONBF, 0);
    } else {
        staged.buffer.resize(copyblock);
        std::setvbuf(staged.stream.get(), staged.buffer.data(), _IOFBF, staged.buffer.size());
    }
    return true;
}

}  // namespace

stagedfile::~stagedfile() { abandonstaged(*this); }

bool beginstaged(stagedfile &staged, const std::string &target, report &out, stagedplace place,
                 const char *cannotline)
{
    abandonstaged(staged);
    std::string file = target;
    bool found = true;
    bool keep = true;  // the old file's bits count: it is the file replaced
    if (place == stagedplace::besidebase)
        found = linktarget(target, file);
    else
        keep = !islink(target);
    // Checked by its bits, not by asking whether this user may write it: a
    // rename would replace it even where opening it for writing fails.
    if (found && keep && isreadonly(file)) {
        failed(out, readonlytarget(target));
        return false;
    }
    if (!found || !begin(staged, file, true, keep)) {
        failed(out, cannotline ? cannotline : cannotcreate(target));
        return false;
    }
    return true;
}

bool beginreplacement(stagedfile &staged, const std::string &path) { return begin(staged, path, false, false); }

bool commitstaged(stagedfile &staged)
{
    if (!staged.stream)
        return false;
    // On the disk before it replaces anything: after a power loss the target
    // holds the old bytes or the new ones, never a file cut short.
    bool whole = !staged.durable || syncwritten(staged.stream.get());
    whole = closewritten(staged.stream) && whole;
    if (!whole || !replacefile(staged.temppath, staged.target, staged.durable)) {
        abandonstaged(staged);
        return false;
    }
    forgettemp(staged.temppath);
    staged.temppath.clear();
    return true;
}

fieldblock openstagedblock(stagedfile &staged)
{
    fieldblock block = openfieldblock(staged.stream.get());
    block.durable = staged.durable;
    return block;
}

void writestaged(const std::string &target, report &out, const std::function<void(fieldblock &file)> &write)
{
    stagedfile staged;
    staged.throughblocks = true;
    if (!beginstaged(staged, target, out))
        return;
    fieldblock file = openstagedblock(staged);
    write(file);
    endfieldblock(file);
    if (!commitstaged(staged))
        failed(out, cannotwrite(target));
}

void abandonstaged(stagedfile &staged)
{
    staged.stream.reset();
    if (!staged.temppath.empty()) {
        removefile(staged.temppath);
        forgettemp(staged.temppath);
    }
    staged.temppath.clear();
}
