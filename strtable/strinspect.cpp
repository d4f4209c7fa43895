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

outcome listtable(const std::string &tablepath, const std::function<void(const listedentry &)> &visit, report &out)
{
    unittable table;
    if (!readunittablefile(tablepath, table, out))
        return out.result;
    const tablelayout &layout = table.layout;
    std::string_view keys = table.keys, values = table.values;
    std::size_t keyat = 0, valueat = 0;
    for (std::size_t i = 0; i < layout.tags.size(); ++i) {
        std::size_t valuebytes = static_cast<std::size_t>(unitsize * layout.valuelengths[i]);
        visit({static_cast<std::uint32_t>(i), layout.tags[i], keys.substr(keyat, layout.keylengths[i]),
               values.substr(valueat, valuebytes)});
        keyat += layout.keylengths[i];
        valueat += valuebytes;
    }
    return out.result;
}
