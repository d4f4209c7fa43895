#include "strinspect.h"

#include <utility>

#include "platform.h"
#include "textform.h"

bool opentablefile(const std::string &tablepath, strreader &reader, report &out)
{
    std::uint64_t filesize = 0;
    fileptr stream = openinput(tablepath, filesize, out);
    if (!stream)
        return false;
    std::string problem = openstrtable(std::move(stream), tablepath, filesize, reader);
    if (!problem.empty()) {
        failed(out, problem);
        return false;
    }
    return true;
}

bool readunittablefile(const std::string &tablepath, unittable &table, report &out)
{
    std::uint64_t filesize = 0;
    fileptr stream = openinput(tablepath, filesize, out);
    if (!stream)
        return false;
    std::string problem = readunittable(stream.get(), tablepath, filesize, table);
    if (!problem.empty()) {
        failed(out, problem);
        return false;
    }
    return true;
}

outcome checktable(const std::string &tablepath, report &out)
{
    strreader table;
    if (!opentablefile(tablepath, table, out))
        return out.result;
    std::uint32_t tag = 0;
    std::string key, value;
    for (std::uint32_t i = 0; i < table.count; ++i) {
        readstrentry(table, tag, key, value);
        if (const char *problem = textformproblem(key, value))
            refused(out, uncarriedentry(i, key, "the text form of " + tablepath, problem));
    }
    std::string problem = strreadproblem(table, tablepath);
    if (!problem.empty())
        failed(out, problem);
    return out.result;
}
