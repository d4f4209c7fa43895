#include "strtable/strinspect.h"

#include <utility>

#include "common/fieldio.h"
#include "common/heldentries.h"
#include "common/messages.h"
#include "common/files.h"
#include "strtable/pofile.h"
#include "strtable/strformat.h"
#include "strtable/textform.h"

bool opentablefile(const std::string &tablepath, strreader &reader, report &out)
{
    std::uint64_t filesize = 0;
    fileptr stream = openinput(tablepath, filesize, out);
    if (!stream)
        return false;
    // The sections are read through the table's path opened again, as the
    // table was ("-" is standard input), and still a regular file.
    auto reopen = [&](std::uint64_t &size) {
        bool notregular = false;
        return openregular(tablepath, size, notregular);
    };
    if (problem found = openstrtable(std::move(stream), filesize, reopen, reader)) {
        failed(out, problemline(found, tablepath));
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
    if (problem found = readunittable(stream.get(), filesize, table)) {
        failed(out, problemline(found, tablepath));
        return false;
    }
    return true;
}

namespace {

// Whether any unit is above 0x00FF: the text form keeps only its low byte.
bool holdshighunits(const std::string &units)
{
    for (std::size_t at = 1; at < units.size(); at += unitsize)
        if (units[at] != 0)
            return true;
    return false;
}

}  // namespace

outcome checktable(const std::string &tablepath, report &out, bool po)
{
    strreader table;
    if (!opentablefile(tablepath, table, out))
        return out.result;
    std::uint32_t tag = 0;
    std::string key, units, value, text;
    const std::string where = (po ? "a PO file of " : "the text form of ") + tablepath;
    for (std::uint32_t i = 0; i < table.count; ++i) {
        readstrunits(table, tag, key, units);
        auto poproblem = [&] {
            const char *keyproblem = pokeytext(key.data(), key.size(), text);
            const char *valueproblem = povaluetext(units.data(), units.size() / unitsize, text);
            return keyproblem ? keyproblem : valueproblem;
        };
        if (po) {
            if (const char *problem = poproblem())
                refused(out, problemline(uncarried(i, key, problem), where));
            continue;
        }
        // The entry as the text form gets it: the key and the value's low
        // bytes, each cut at its first zero.
        cutfield(key, 0);
        value.resize(units.size() / unitsize);
        narrowunits(&value[0], units.data(), value.size());
        cutfield(value, 0);
        // A unit above 0x00FF is judged as it is, not by the low byte it
        // would leave (0x040A is no line break).
        const char *problem = holdshighunits(units)
                                  ? "the value holds characters above 0x00FF, which the text form keeps only the low byte of"
                                  : textformproblem(key, value);
        if (!problem)
            continue;
        std::string why = problem;
        if (!poproblem())
            why += "; a PO file carries it: use --po";
        refused(out, problemline(uncarried(i, key, why), where));
    }
    if (problem found = strreadproblem(table))
        failed(out, problemline(found, tablepath));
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
