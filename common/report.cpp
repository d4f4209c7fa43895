#include "report.h"

#include "messages.h"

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
    if (out.problem)
        out.problem(line);
    if (out.result == outcome::done)
        out.result = outcome::partial;
}

void failed(report &out, const std::string &line)
{
    if (out.problem)
        out.problem(line);
    out.result = outcome::failed;
}

fileptr openinput(const std::string &path, std::uint64_t &size, report &out)
{
    fileptr stream = openfile(path, "rb");
    if (!stream) {
        failed(out, out.notfound ? out.notfound : cannotopen(path));
        return nullptr;
    }
    if (!streamsize(stream.get(), size)) {
        failed(out, cannotread(path));
        return nullptr;
    }
    return stream;
}
