#include "strtable/strinspect.h"

#include <utility>

#include "common/fieldio.h"
#include "common/messages.h"
#include "common/files.h"
#include "strtable/strformat.h"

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

outcome listtable(const std::string &tablepath, const std::function<void(const listedentry &)> &visit, report &out)
{
    unittable table;
    if (!readunittablefile(tablepath, table, out))
        return out.result;
    const tablelayout &layout = table.layout;
    // The views given to visit point into table, which goes when this function returns; a visitor
    // that keeps an entry must copy its bytes.
    std::string_view keys = table.keys, values = table.values;
    std::size_t keyat = 0, valueat = 0;
    for (std::size_t i = 0; i < layout.tags.size(); ++i) {
        std::size_t valuebytes = static_cast<std::size_t>(unitsize * layout.valuelengths[i]);
        visit({static_cast<std::uint32_t>(i), layout.tags[i], keys.substr(keyat, layout.keylengths[i]),
               values.substr(valueat, valuebytes)});
        // Keys advance by bytes and values by two bytes a unit: after an entry with a 4-byte key
        // and 3 units, the next key is at 4 and the next value at 6.
        keyat += layout.keylengths[i];
        valueat += valuebytes;
    }
    return out.result;
}
