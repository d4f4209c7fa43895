#include "common/report.h"

#include "common/messages.h"

namespace {

void saycount(report &out)
{
    if (out.refusals > refusalsshown && out.problem)
        out.problem("... and " + std::to_string(out.refusals - refusalsshown) + " more problems with entries");
    // Starting again from zero keeps endreport() after failed() from telling the same count twice.
    out.refusals = 0;
}

}  // namespace

void progress(report &out, const std::string &line)
{
    if (out.progress)
        out.progress(line);
}

void entryprogress(report &out, const std::string &line)
{
    if (out.entry)
        out.entry(line);
}

void refused(report &out, const std::string &line)
{
    // The count comes first, so it grows even with no problem callback; with 103 refusals, 100 are
    // said and saycount tells of 3 more.
    if (++out.refusals <= refusalsshown && out.problem)
        out.problem(line);
    // A run that already failed stays failed.
    if (out.result == outcome::done)
        out.result = outcome::partial;
}

void warned(report &out, const std::string &line)
{
    if (out.problem)
        out.problem(line);
}

void failed(report &out, const std::string &line)
{
    saycount(out);
    if (out.problem)
        out.problem(line);
    out.result = outcome::failed;
}

void endreport(report &out) { saycount(out); }

fileptr openinput(const std::string &path, std::uint64_t &size, report &out)
{
    bool notafile = false;
    fileid local;
    fileptr stream = openregular(path, size, notafile, out.outputs.empty() ? nullptr : &local);
    if (!stream) {
        // Read before any callback runs, as its own system calls could change the error.
        int error = systemerror();
        if (notafile) {
            failed(out, notregular(path));
        } else if (out.notfound) {
            // The fixed line, then what was looked for and why it was not found.
            failed(out, out.notfound);
            warned(out, lookedfor(path, error));
        } else {
            failed(out, cannotopen(path, error));
        }
        return stream;
    }
    for (const runfile &written : out.outputs) {
        if (samefile(local, path, written.id)) {
            failed(out, inputasoutput(written.path, path));
            return nullptr;
        }
    }
    fileid whole;
    // Once an output is begun, later inputs are checked against out.outputs instead.
    if (!out.outputbegun && identifystream(stream.get(), whole))
        out.inputs.push_back({whole, path});
    return stream;
}

void mayreplaceinputs(report &out, std::size_t from)
{
    if (out.inputs.size() > from)
        out.inputs.erase(out.inputs.begin() + static_cast<std::ptrdiff_t>(from));
}

namespace {

bool amongfiles(const std::vector<runfile> &files, const fileid &local, const std::string &path)
{
    for (const runfile &file : files)
        if (samefile(local, path, file.id))
            return true;
    return false;
}

}  // namespace

bool isinput(const report &out, const fileid &local, const std::string &path)
{
    return amongfiles(out.inputs, local, path);
}

bool isoutput(const report &out, const fileid &local, const std::string &path)
{
    return amongfiles(out.outputs, local, path);
}
