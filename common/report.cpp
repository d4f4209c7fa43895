#include "report.h"

#include "messages.h"

namespace {

void saycount(report &out)
{
    if (out.refusals > refusalsshown && out.problem)
        out.problem("... and " + std::to_string(out.refusals - refusalsshown) + " more problems with entries");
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
    if (++out.refusals <= refusalsshown && out.problem)
        out.problem(line);
    if (out.result == outcome::done)
        out.result = outcome::partial;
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
    fileptr stream = openregular(path, size, notafile);
    if (!stream)
        failed(out, notafile ? notregular(path) : out.notfound ? out.notfound : cannotopen(path));
    return stream;
}
