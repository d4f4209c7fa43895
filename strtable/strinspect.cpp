#include "strinspect.h"

#include "messages.h"
#include "platform.h"
#include "strread.h"
#include "textform.h"

namespace {

template <typename Table>
bool readwhole(const std::string &tablepath, Table &table, std::string (*read)(FILE *, std::uint64_t, Table &),
               report &out)
{
    std::uint64_t filesize = 0;
    fileptr stream = openinput(tablepath, filesize, out);
    if (!stream)
        return false;
    std::string problem = read(stream.get(), filesize, table);
    if (!problem.empty()) {
        failed(out, "damaged string table " + printable(tablepath) + ": " + problem);
        return false;
    }
    return true;
}

}  // namespace

bool readtablefile(const std::string &tablepath, strtable &table, report &out)
{
    return readwhole(tablepath, table, readstrtable, out);
}

bool readunittablefile(const std::string &tablepath, unittable &table, report &out)
{
    return readwhole(tablepath, table, readunittable, out);
}

outcome checktable(const std::string &tablepath, report &out)
{
    strtable table;
    if (!readtablefile(tablepath, table, out))
        return out.result;
    for (std::size_t i = 0; i < table.tags.size(); ++i)
        if (const char *problem = textformproblem(table.keys[i], table.values[i]))
            refused(out, uncarriedentry(i, table.keys[i], "the text form of " + tablepath, problem));
    return out.result;
}
