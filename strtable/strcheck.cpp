#include "strtable/strcheck.h"

#include "common/heldentries.h"
#include "common/messages.h"
#include "common/problem.h"
#include "strtable/po/pofile.h"
#include "strtable/strformat.h"
#include "strtable/strinspect.h"
#include "strtable/textform.h"
#include "strtable/utf8.h"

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

