#include "common/stagedfile.h"

#include "common/copybytes.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/temporaries.h"

namespace {

// The stream's buffer, or the field block, as the way of the file needs.
void setbuffer(stagedfile &staged)
{
    // A writer that gathers its own blocks needs no second copy in a stream
    // buffer. Any other gets fewer, larger writes than the default buffer
    // makes: arcpack's many small bodies leave a block at a time.
    if (staged.way == stagedway::straight) {
        std::setvbuf(staged.stream.get(), nullptr, _IONBF, 0);
    } else if (staged.way == stagedway::blocks) {
        std::setvbuf(staged.stream.get(), nullptr, _IONBF, 0);
        staged.block = openfieldblock(staged.stream.get());
        staged.block.durable = staged.durable;
    } else {
        staged.buffer.resize(copyblock);
        std::setvbuf(staged.stream.get(), staged.buffer.data(), _IOFBF, staged.buffer.size());
    }
}

// Writes what the field block still gathers, if the file has one, and lets
// the block go with the stream it writes to.
void endblock(stagedfile &staged, bool write)
{
    if (staged.block.stream && write)
        endfieldblock(staged.block);
    staged.block = fieldblock();
}

bool begin(stagedfile &staged, const std::string &target, bool durable, bool keepmode)
{
    abandonstaged(staged);
    staged.target = target;
    staged.durable = durable;
    staged.stream = createtemp(target, staged.temppath, keepmode);
    if (!staged.stream)
        return false;
    setbuffer(staged);
    return true;
}

bool beginonstdout(stagedfile &staged, const std::string &target)
{
    staged.target = target;
    staged.durable = false;
    staged.tostdout = true;
    staged.stream = staged.way == stagedway::seeking ? createscratch() : duplicatestdout();
    if (!staged.stream)
        return false;
    setbuffer(staged);
    return true;
}

// Says each temporary file that an interrupted run left for file (for any
// file of the directory with anyname).
void sayunfinished(const std::string &file, bool anyname, report &out)
{
    std::size_t slash = lastpart(file);
    std::string dir = file.substr(0, slash);
    findunfinished(dir, anyname ? std::string() : file.substr(slash),
                   [&](const std::string &name) { warned(out, unfinishedleft(dir + name)); });
}

// Whether what is at file may be replaced; with its identity noted among
// the run's outputs when it is a file. When not, the reason is given to out.
bool mayreplace(const std::string &target, const std::string &file, report &out)
{
    pathkind kind;
    fileid whole;
    if (!identifypath(file, kind, whole))
        return true;
    if (kind != pathkind::regular) {
        failed(out, notreplaced(target));
        return false;
    }
    for (const runfile &input : out.inputs) {
        if (input.id == whole) {
            failed(out, inputasoutput(target, input.path));
            return false;
        }
    }
    out.outputs.push_back({whole, target});
    return true;
}

}  // namespace

stagedfile::~stagedfile() { abandonstaged(*this); }

bool beginstaged(stagedfile &staged, const std::string &target, report &out, stagedplace place,
                 const char *cannotline)
{
    abandonstaged(staged);
    out.outputbegun = true;
    if (isstandardoutput(target)) {
        if (beginonstdout(staged, target))
            return true;
        failed(out, cannotwrite(target));
        return false;
    }
    std::string file = target;
    bool found = true;
    bool keep = true;  // the old file's bits count: it is the file replaced
    if (place == stagedplace::besidebase)
        found = linktarget(target, file);
    else
        keep = !islink(target);
    if (found && keep && !mayreplace(target, file, out))
        return false;
    // Checked by its bits, not by asking whether this user may write it: a
    // rename would replace it even where opening it for writing fails.
    if (found && keep && isreadonly(file)) {
        failed(out, readonlytarget(target));
        return false;
    }
    if (found)
        sayunfinished(file, place == stagedplace::inbase, out);
    if (!found || !begin(staged, file, true, keep)) {
        // A tool's fixed line is followed by what could not be made and why.
        int error = systemerror();
        failed(out, cannotline ? cannotline : cannotcreate(target, error));
        if (cannotline)
            warned(out, cannotcreate(target, error));
        return false;
    }
    return true;
}

bool beginreplacement(stagedfile &staged, const std::string &path) { return begin(staged, path, false, false); }

namespace {

// Standard output gets what was staged for it in an unnamed file.
bool copytostdout(FILE *scratch)
{
    fileptr output = duplicatestdout();
    std::uint64_t size = 0;
    if (!output || std::fflush(scratch) != 0 || std::ferror(scratch) || !streamsize(scratch, size) ||
        !streamseek(scratch, 0))
        return false;
    bool whole = copybytes(scratch, output.get(), size, nullptr) == size;
    return whole && !std::ferror(scratch) && closewritten(output);
}

}  // namespace

bool commitstaged(stagedfile &staged)
{
    if (!staged.stream)
        return false;
    endblock(staged, true);
    if (staged.tostdout) {
        bool whole = staged.way != stagedway::seeking || copytostdout(staged.stream.get());
        return closewritten(staged.stream) && whole;
    }
    // On the disk before it replaces anything: after a power loss the target
    // holds the old bytes or the new ones, never a file cut short.
    bool whole = !staged.durable || syncwritten(staged.stream.get());
    whole = closewritten(staged.stream) && whole;
    if (!whole || !replacefile(staged.temppath, staged.target, staged.durable)) {
        // The failure's reason outlasts the removal of the temporary file.
        int error = systemerror();
        abandonstaged(staged);
        setsystemerror(error);
        return false;
    }
    forgettemp(staged.temppath);
    staged.temppath.clear();
    return true;
}

void writestaged(const std::string &target, report &out, const std::function<void(fieldblock &file)> &write)
{
    stagedfile staged(stagedway::blocks);
    if (!beginstaged(staged, target, out))
        return;
    write(staged.block);
    if (!commitstaged(staged))
        failed(out, cannotwrite(target));
}

void abandonstaged(stagedfile &staged)
{
    // A temporary file's gathered bytes go with it, unwritten.
    endblock(staged, staged.stream && staged.tostdout);
    staged.stream.reset();
    staged.tostdout = false;
    if (!staged.temppath.empty()) {
        removefile(staged.temppath);
        forgettemp(staged.temppath);
    }
    staged.temppath.clear();
}
